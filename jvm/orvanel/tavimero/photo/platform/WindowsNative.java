package orvanel.tavimero.photo.platform;

/** The desktop services of tavimeroraw.dll (Windows only), declared as the application declares them. */
public final class WindowsNative {
    static {
        System.loadLibrary("tavimeroraw");
    }

    private WindowsNative() {}

    /**
     * Decodes the first frame of an ordinary image file through the Windows Imaging
     * Component: {width, height, the frame's width, its height, then width x height pixels
     * 0xFFRRGGBB row by row}. The longer side is at most the limit; 0 or below means full
     * size. Null when the file cannot be decoded or holds more than 400,000,000 pixels.
     */
    public static native int[] wicDecode(String path, int sizeLimit);
}
