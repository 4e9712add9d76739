// The eighteen JNI exports of tavimeroraw.dll, looked up by name as the JVM binds them.
#pragma once

#include <windows.h>

#include <jni.h>

#include <string>
#include <vector>

namespace tavimero::check {

struct LibraryExports {
    jintArray(JNICALL* decode)(JNIEnv*, jclass, jbyteArray, jint) = nullptr;
    jbyteArray(JNICALL* embeddedJpeg)(JNIEnv*, jclass, jbyteArray) = nullptr;
    jfloatArray(JNICALL* whiteBalance)(JNIEnv*, jclass, jbyteArray) = nullptr;

    jlong(JNICALL* open)(JNIEnv*, jclass, jstring) = nullptr;
    void(JNICALL* close)(JNIEnv*, jclass, jlong) = nullptr;
    jstring(JNICALL* lastError)(JNIEnv*, jclass) = nullptr;
    jobjectArray(JNICALL* deviceIds)(JNIEnv*, jclass) = nullptr;
    jstring(JNICALL* describe)(JNIEnv*, jclass, jstring) = nullptr;
    jstring(JNICALL* objectName)(JNIEnv*, jclass, jlong, jstring) = nullptr;
    jbyteArray(JNICALL* download)(JNIEnv*, jclass, jlong, jstring) = nullptr;
    jboolean(JNICALL* hasEvents)(JNIEnv*, jclass, jlong) = nullptr;
    jstring(JNICALL* nextEvent)(JNIEnv*, jclass, jlong, jint) = nullptr;
    jbyteArray(JNICALL* command)(JNIEnv*, jclass, jlong, jint, jintArray, jboolean, jbyteArray) = nullptr;

    void(JNICALL* darkTitleBar)(JNIEnv*, jclass, jlong) = nullptr;
    jboolean(JNICALL* keepAwake)(JNIEnv*, jclass, jboolean) = nullptr;
    jstring(JNICALL* pickFolder)(JNIEnv*, jclass, jlong) = nullptr;
    jintArray(JNICALL* wicDecode)(JNIEnv*, jclass, jstring, jint) = nullptr;
    jintArray(JNICALL* videoFrame)(JNIEnv*, jclass, jstring, jint) = nullptr;
};

// Fills in every export that the module has; the JNI names of those it lacks go to `missing`.
LibraryExports lookUpExports(HMODULE library, std::vector<std::string>& missing);

}  // namespace tavimero::check
