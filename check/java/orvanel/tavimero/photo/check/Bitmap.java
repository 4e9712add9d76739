package orvanel.tavimero.photo.check;

/** A PixelArray as a BMP file, as the exe writes it: 24 bits a pixel, rows from the bottom. */
final class Bitmap {
    private Bitmap() {}

    /** Null when the array is no well-formed PixelArray. */
    static byte[] of(int[] pixels) {
        if (pixels.length < 4 || pixels[0] <= 0 || pixels[1] <= 0) return null;
        long width = pixels[0];
        long height = pixels[1];
        if (width * height != pixels.length - 4L) return null;
        long row = (width * 3 + 3) / 4 * 4;
        long size = 54 + row * height;
        if (size > Integer.MAX_VALUE) return null;
        byte[] file = new byte[(int) size];
        file[0] = 'B';
        file[1] = 'M';
        put(file, 2, (int) size);
        put(file, 10, 54);
        put(file, 14, 40);
        put(file, 18, (int) width);
        put(file, 22, (int) height);
        file[26] = 1;
        file[28] = 24;
        put(file, 34, (int) (row * height));
        for (long y = 0; y < height; ++y) {
            int at = (int) (54 + (height - 1 - y) * row);
            for (long x = 0; x < width; ++x) {
                int pixel = pixels[(int) (4 + y * width + x)];
                file[at++] = (byte) pixel;
                file[at++] = (byte) (pixel >> 8);
                file[at++] = (byte) (pixel >> 16);
            }
        }
        return file;
    }

    private static void put(byte[] bytes, int at, int value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = (byte) (value >> (8 * i));
    }
}
