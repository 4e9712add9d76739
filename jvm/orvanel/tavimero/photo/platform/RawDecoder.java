package orvanel.tavimero.photo.platform;

/** The RAW decoding natives of libtavimeroraw, declared as the application declares them. */
public final class RawDecoder {
    static {
        System.loadLibrary("tavimeroraw");
    }

    private RawDecoder() {}

    /**
     * Develops a RAW file into display pixels: {width, height, fullWidth, fullHeight, then
     * width x height pixels 0xFFRRGGBB row by row}. The longer side comes out between the
     * limit and twice the limit; 0 or below means full size. Null when the file cannot be
     * developed.
     */
    public static native int[] decode(byte[] file, int sizeLimit);

    /** The JPEG preview that the camera stored in the RAW file, or null when it has none. */
    public static native byte[] embeddedJpeg(byte[] file);

    /**
     * The camera colour data: the as-shot multipliers of red, green and blue, then LibRaw's
     * XYZ-to-camera matrix row by row; null without a usable white balance or matrix.
     */
    public static native float[] whiteBalance(byte[] file);
}
