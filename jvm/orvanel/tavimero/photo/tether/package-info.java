/**
 * Camera tethering over Windows Portable Devices and MTP: {@link
 * orvanel.tavimero.photo.tether.Wpd}, Windows only. Sessions, device events, object names and
 * downloads, and MTP operations passed through to the camera.
 *
 * <p>The package belongs to the jar {@code tavimero-native} (the automatic module
 * {@code orvanel.tavimero.photo.nativelayer}): an application adds no class of its own to
 * it. The class loads the native library {@code tavimeroraw} when it is first used; see the
 * overview for what a failed load looks like.
 */
package orvanel.tavimero.photo.tether;
