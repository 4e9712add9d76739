/**
 * RAW decoding and the desktop services of Windows: {@link
 * orvanel.tavimero.photo.platform.RawDecoder} (camera RAW files through LibRaw, on Windows
 * and Linux) and {@link orvanel.tavimero.photo.platform.WindowsNative} (dark title bars,
 * keeping the machine awake, the folder picker, WIC image decoding and video poster frames,
 * Windows only).
 *
 * <p>The package belongs to the jar {@code tavimero-native} (the automatic module
 * {@code orvanel.tavimero.photo.nativelayer}): an application adds no class of its own to
 * it. Each class loads the native library {@code tavimeroraw} when it is first used; see the
 * overview for what a failed load looks like.
 */
package orvanel.tavimero.photo.platform;
