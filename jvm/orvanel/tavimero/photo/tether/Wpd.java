package orvanel.tavimero.photo.tether;

/**
 * The camera tethering natives of tavimeroraw (Windows only), declared as the application
 * declares them. A failed call answers null, 0 or false and leaves a text for
 * {@link #lastError()} on the calling thread.
 */
public final class Wpd {
    static {
        System.loadLibrary("tavimeroraw");
    }

    private Wpd() {}

    /** Opens a tethering session on the device; its handle, or 0 on failure. */
    public static native long open(String deviceId);

    /** Ends the session; the handle must not be used again, nor by another call meanwhile. */
    public static native void close(long handle);

    /** This thread's last tethering failure, as "Step (0x8XXXXXXX)", or null when there was none. */
    public static native String lastError();

    /** The identifiers of the devices that Windows knows now; null on failure. */
    public static native String[] deviceIds();

    /** "type\tprotocol\tmanufacturer\tmodel\tfriendly name" of a device; null on failure. */
    public static native String describe(String deviceId);

    /** The file name of an object of the session's device; null on failure or when it has none. */
    public static native String objectName(long handle, String objectId);

    /** The contents of an object of the session's device; null on failure. */
    public static native byte[] download(long handle, String objectId);

    /** Whether the session receives the device's events at all. */
    public static native boolean hasEvents(long handle);

    /**
     * The oldest event text ("added\tobjectId", "removed", "vendor\tcode...", "other\t{guid}"),
     * waiting up to timeoutMs for one; null when none came.
     */
    public static native String nextEvent(long handle, int timeoutMs);

    /**
     * An MTP operation with an optional data phase: dataOut (not null) is sent to the device,
     * otherwise dataIn asks for the device's data. The reply, little-endian: response code,
     * parameter count N, N parameters, then the data received; null on failure.
     */
    public static native byte[] command(long handle, int operationCode, int[] params, boolean dataIn, byte[] dataOut);
}
