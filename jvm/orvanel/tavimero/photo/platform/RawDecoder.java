package orvanel.tavimero.photo.platform;

/**
 * Camera RAW files, developed and read through LibRaw inside the native library
 * {@code tavimeroraw} ({@code tavimeroraw.dll} on Windows, {@code libtavimeroraw.so} on
 * Linux), which the class loads when it is first used.
 *
 * <h2>Threads</h2>
 * Every method may be called from any thread at any time, and calls may overlap: each
 * call works on its own copy of the file and its own LibRaw processor, and keeps nothing
 * once it has returned. Calls run entirely on the calling thread and can take a second or
 * more for a large file, so keep them off the event dispatch thread.
 *
 * <h2>Arguments and results</h2>
 * The {@code file} argument holds the complete RAW file; it is copied at once and never
 * kept, so the caller may reuse the array as soon as the call returns. It must not be
 * null. Every result is a new array that belongs to the caller. A null result says only
 * that the file could not be handled: these methods keep no error text, and nothing
 * distinguishes an unsupported camera from a damaged file or exhausted memory. When the
 * JVM itself cannot make the result array, the call returns null with the JVM's
 * {@link OutOfMemoryError} pending, which then surfaces in the caller.
 *
 * <h2>Limits</h2>
 * A file whose header claims more than 1024 raw pixels per byte of its length gives null
 * without being developed (no real coding packs that densely; decompression bombs do), and
 * LibRaw refuses to hold more than 1024 MB of raw data. Damaged image data behind a
 * readable header is LibRaw's to judge: it may develop what it can read, and then prints
 * one line about the damage on the process's standard error stream.
 */
public final class RawDecoder {
    static {
        System.loadLibrary("tavimeroraw");
    }

    private RawDecoder() {}

    /**
     * Develops a RAW file into an sRGB preview: LibRaw's AHD interpolation with the
     * camera's as-shot white balance, the camera's colour matrix to sRGB primaries,
     * clipped highlights, no automatic brightening, then an integer box filter down to
     * about the size asked for and the sRGB transfer curve to 8 bits.
     *
     * <p>The longer side of the result lies between {@code sizeLimit} and twice
     * {@code sizeLimit} (exclusive), unless the picture is itself smaller; 0 or a negative
     * limit gives the full developed size. A picture at least twice the limit is
     * developed at half resolution, which is much faster.
     *
     * @param file the complete RAW file, not null
     * @param sizeLimit the wanted length of the result's longer side, in pixels; 0 or below
     *     for full size
     * @return {@code {width, height, fullWidth, fullHeight, pixels...}}: the result's size,
     *     the picture's full size in display orientation (before any reduction), then
     *     {@code width * height} pixels {@code 0xFFRRGGBB}, row by row from the top, already
     *     turned to display orientation; or null when the file cannot be developed (not a
     *     RAW file, a monochrome sensor, damaged beyond LibRaw's reading, too large)
     */
    public static native int[] decode(byte[] file, int sizeLimit);

    /**
     * The JPEG preview that the camera stored in the RAW file, as LibRaw selects it,
     * without developing the picture: much faster than {@link #decode(byte[], int)}, for a
     * first look while the developed preview is being made.
     *
     * @param file the complete RAW file, not null
     * @return the JPEG bytes, starting with {@code FF D8} (LibRaw adds an Exif header to a
     *     preview that carries none); null when the file holds no preview, only one stored as
     *     a bitmap, or cannot be read
     */
    public static native byte[] embeddedJpeg(byte[] file);

    /**
     * The camera colour data of the file, read from its metadata only (the cheapest of the
     * three calls).
     *
     * @param file the complete RAW file, not null
     * @return 12 floats: the as-shot white-balance multipliers of red, green and blue as
     *     LibRaw reports them (not normalised, so green is often not 1), then LibRaw's
     *     XYZ-to-camera matrix, row by row (one row per camera channel red, green, blue; one
     *     column per X, Y, Z); null when the file carries no usable as-shot white balance
     *     (a multiplier of 0 or below), when LibRaw knows no matrix for the camera, or when
     *     the file cannot be read
     */
    public static native float[] whiteBalance(byte[] file);
}
