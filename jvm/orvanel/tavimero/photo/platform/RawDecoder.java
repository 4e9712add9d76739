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
 * <h2>Cameras</h2>
 * The library carries LibRaw 0.22.2, whose colour table knows the cameras up to the models
 * of 2024, such as the EOS R5 Mark II and the X-M5. For a camera that LibRaw does not know,
 * {@link #whiteBalance(byte[])} gives null and {@link #decode(byte[], int)} develops the
 * picture in the camera's raw colours, without its colour matrix.
 *
 * <h2>Limits</h2>
 * {@link #decode(byte[], int)} gives null without developing a file that would cost more
 * than 12 pixels for each byte of its length, or than 12,582,912 pixels (4096 x 3072) for
 * a file under 1 MiB: the raw picture, the developed one or its tiles, whichever is
 * largest, one and a half times for a colour filter array, and 4096 for each tile. No real
 * camera file packs that densely (the densest hold about 5 pixels a byte); decompression
 * bombs do. So a file under 1 MiB develops within about 2 s of CPU and 512 MiB, and a
 * larger one costs at most in proportion to its length. LibRaw refuses to hold more than
 * 1024 MB of raw data. Damaged image data behind a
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
     *     preview that carries none, with the file's GPS position and its references "N" or
     *     "S" and "E" or "W", or none); null when the file holds no preview, only one stored
     *     as a bitmap, or cannot be read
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
