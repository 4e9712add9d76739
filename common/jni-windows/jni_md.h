/* Machine-dependent JNI types for 64-bit Windows (LLP64), where the JDK's own header
   is not at hand in a cross build. */
#ifndef TAVIMERO_JNI_MD_H
#define TAVIMERO_JNI_MD_H

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

/* long is 32 bits wide on Windows, so jint is long, as Windows JVMs declare it. */
typedef long jint;
typedef __int64 jlong;
typedef signed char jbyte;

#endif
