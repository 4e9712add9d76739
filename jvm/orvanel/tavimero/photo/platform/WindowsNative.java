package orvanel.tavimero.photo.platform;

/** The desktop services of tavimeroraw.dll (Windows only), declared as the application declares them. */
public final class WindowsNative {
    static {
        System.loadLibrary("tavimeroraw");
    }

    private WindowsNative() {}

    /**
     * Asks the Desktop Window Manager for a dark title bar on the window with this native
     * handle (HWND). Quietly does nothing where Windows offers no dark title bar.
     */
    public static native void darkTitleBar(long window);

    /**
     * Keeps the machine from going to sleep while on (the display may still turn off), for
     * as long as the process runs or until called with false. Repeated calls with the same
     * value do not stack. True when the requested state holds; false when Windows refused
     * the request.
     */
    public static native boolean keepAwake(boolean on);

    /**
     * Shows the system's folder picker, modal to the owner window (0 for none), and blocks
     * until it closes. The chosen folder's file-system path, or null when cancelled.
     */
    public static native String pickFolder(long ownerWindow);

    /**
     * Decodes the first frame of an ordinary image file through the Windows Imaging
     * Component: {width, height, the frame's width, its height, then width x height pixels
     * 0xFFRRGGBB row by row}. The longer side is at most the limit; 0 or below means full
     * size. Null when the file cannot be decoded or holds more than 400,000,000 pixels.
     */
    public static native int[] wicDecode(String path, int sizeLimit);

    /**
     * A poster frame of a video file, taken half-way through it but at most 1 second in,
     * cropped to the picture area that the decoder reports: {width, height, the duration in
     * milliseconds, the rotation in degrees that the stream asks for, then width x height
     * pixels 0xFFRRGGBB row by row, not rotated}. The picture is thinned by a whole step so
     * that its longer side is at most the limit; 0 or below means full size. Null when the
     * file has no video that Windows can decode.
     */
    public static native int[] videoFrame(String path, int sizeLimit);
}
