package orvanel.tavimero.photo.platform;

/**
 * Desktop services of Windows, through the native library {@code tavimeroraw.dll}, which
 * the class loads when it is first used. Windows only: the Linux library has none of these
 * methods, and calling one there throws {@link UnsatisfiedLinkError}.
 *
 * <h2>Threads</h2>
 * Every method may be called from any thread, and calls may overlap. The calls that use
 * COM ({@link #pickFolder(long)}, {@link #wicDecode(String, int)} and
 * {@link #videoFrame(String, int)}) join the calling thread to a COM apartment only for
 * their own duration and leave it as they found it; a thread that the application has put
 * into an apartment of its own keeps it.
 *
 * <h2>Results</h2>
 * No method throws or keeps an error text: a failure is null (or false). Pixel results
 * are new arrays that belong to the caller; when the JVM cannot make one, the call returns
 * null with the JVM's {@link OutOfMemoryError} pending. Paths are handed to Windows as
 * they are (a null path counts as the empty path and gives null); they are not made
 * absolute.
 */
public final class WindowsNative {
    static {
        System.loadLibrary("tavimeroraw");
    }

    private WindowsNative() {}

    /**
     * Asks the Desktop Window Manager for a dark title bar on a window, with the attribute
     * number of older Windows 10 releases as a fallback. Quietly does nothing where Windows
     * offers no dark title bar or refuses it; there is no call to switch it off again.
     *
     * @param window the native window handle (HWND) of one of the application's windows
     */
    public static native void darkTitleBar(long window);

    /**
     * Holds or drops the process's request that the machine stay awake (the system does
     * not go to sleep; the display may still turn off), for an export. There is one such
     * request per process, named "Tavimero Photo: exporting photos" in the system's power
     * reports; it ends with the process at the latest.
     *
     * <p>{@code keepAwake(true)} while the request is held renews it with the system, so
     * that the application can restore a request that the system has dropped; calls of
     * {@code keepAwake(false)} while none is held reach the system not at all.
     *
     * @param on true to hold the request, false to drop it
     * @return true when the requested state now holds; false when Windows refused (also for
     *     the rest of the process when the request could not be created at all)
     */
    public static native boolean keepAwake(boolean on);

    /**
     * Shows the system's folder picker, modal to the owner window, and blocks until the
     * user closes it. The dialog's message loop runs on the calling thread, so call it from
     * a thread that may block (not the event dispatch thread: its window could not paint
     * meanwhile).
     *
     * @param ownerWindow the native handle (HWND) of the owner window, or 0 for none
     * @return the chosen folder's file-system path; null when the user cancelled, when the
     *     choice has no file-system path (a library or a device) or when the dialog could not
     *     be shown
     */
    public static native String pickFolder(long ownerWindow);

    /**
     * Decodes the first frame of an ordinary image file (any format that an installed
     * Windows Imaging Component decoder reads: JPEG, PNG, TIFF, GIF, BMP, HEIC with its
     * extension...), scaled down by WIC's Fant scaler ahead of the conversion, so that only
     * the result's pixels are ever converted. Transparency is dropped: every pixel comes
     * back opaque with the colour stored under it.
     *
     * @param path the file's path
     * @param sizeLimit the greatest length of the result's longer side, in pixels; 0 or
     *     below for full size
     * @return {@code {width, height, frameWidth, frameHeight, pixels...}}: the result's size,
     *     the frame's size before scaling, then {@code width * height} pixels
     *     {@code 0xFFRRGGBB}, row by row from the top; null when the file is missing or not
     *     readable by WIC, or its frame holds more than 400,000,000 pixels
     */
    public static native int[] wicDecode(String path, int sizeLimit);

    /**
     * A poster frame of a video file, through Media Foundation's source reader: the first
     * frame from half the duration on, but never from later than 1 second in, cropped to
     * the picture area that the decoder reports and thinned by a whole step of point
     * samples so that its longer side is at most the limit.
     *
     * @param path the file's path or URL
     * @param sizeLimit the greatest length of the result's longer side, in pixels; 0 or
     *     below for full size
     * @return {@code {width, height, durationMs, rotation, pixels...}}: the result's size,
     *     the video's duration in milliseconds (0 when unknown), the rotation in degrees that
     *     the stream asks for (the pixels are not turned), then {@code width * height}
     *     pixels {@code 0xFFRRGGBB}, row by row from the top; null when the file has no video
     *     stream that Windows can decode to RGB, and on Windows editions without Media
     *     Foundation (the N editions without the Media Feature Pack)
     */
    public static native int[] videoFrame(String path, int sizeLimit);
}
