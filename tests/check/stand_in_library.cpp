// A stand-in for libtavimeroraw.so with the three RawDecoder natives, each of which does what
// the real library must never do, so that the Java twin's checks have something to catch:
// decode holds more local references than a native method may without asking for room
// (-Xcheck:jni warns), embeddedJpeg leaves an OutOfMemoryError pending, and whiteBalance,
// when TAVIMERO_STAND_IN_FATAL is set, ends the JVM through FatalError.
#include <jni.h>

#include <cstdlib>

extern "C" {

JNIEXPORT jintArray JNICALL Java_orvanel_tavimero_photo_platform_RawDecoder_decode(JNIEnv* env, jclass, jbyteArray,
                                                                                     jint) {
    const jint picture[5] = {1, 1, 1, 1, static_cast<jint>(0xFF204060)};
    jintArray result = nullptr;
    for (int i = 0; i < 40 && !env->ExceptionCheck(); ++i) result = env->NewIntArray(5);  // none deleted
    if (result != nullptr) env->SetIntArrayRegion(result, 0, 5, picture);
    return result;
}

JNIEXPORT jbyteArray JNICALL Java_orvanel_tavimero_photo_platform_RawDecoder_embeddedJpeg(JNIEnv* env, jclass,
                                                                                           jbyteArray) {
    env->ThrowNew(env->FindClass("java/lang/OutOfMemoryError"), "stand-in");
    return nullptr;
}

JNIEXPORT jfloatArray JNICALL Java_orvanel_tavimero_photo_platform_RawDecoder_whiteBalance(JNIEnv* env, jclass,
                                                                                            jbyteArray) {
    if (std::getenv("TAVIMERO_STAND_IN_FATAL") != nullptr) env->FatalError("stand-in: the JVM ends here");
    const jfloat colour[12] = {2, 1, 1.5f, 1, 1, 0, 0, 0, 1, 0, 0, 0};
    const jfloatArray result = env->NewFloatArray(12);
    if (result != nullptr) env->SetFloatArrayRegion(result, 0, 12, colour);
    return result;
}
}
