package orvanel.tavimero.photo.demo;

import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import javax.imageio.ImageIO;
import orvanel.tavimero.photo.platform.RawDecoder;

/**
 * Runs the three RAW calls of the native library on one file, as the application does:
 * the developed preview as a PNG, the camera's embedded JPEG beside it, and the camera
 * colour data on standard output. For a colour chart (a RAW file with its patch list
 * beside it, as the fixture writer makes it) also each patch's colour difference from its
 * reference, and the patches side by side as a PNG.
 */
public final class PreviewDemo {
    private PreviewDemo() {}

    public static void main(String[] args) throws IOException {
        if (args.length < 2) {
            System.err.println("usage: PreviewDemo RAW-FILE OUTPUT-FOLDER [SIZE-LIMIT]");
            System.exit(2);
        }
        Path raw = Path.of(args[0]);
        Path out = Path.of(args[1]);
        int limit = args.length > 2 ? Integer.parseInt(args[2]) : 1000;
        byte[] file = Files.readAllBytes(raw);
        Files.createDirectories(out);
        String stem = raw.getFileName().toString().replaceFirst("\\.[^.]*$", "");

        long start = System.nanoTime();
        int[] pixels = RawDecoder.decode(file, limit);
        long millis = (System.nanoTime() - start) / 1_000_000;
        if (pixels == null) {
            System.err.println(raw + ": LibRaw could not develop this file");
            System.exit(1);
        }
        int width = pixels[0], height = pixels[1];
        BufferedImage image = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
        image.setRGB(0, 0, width, height, pixels, 4, width);
        Path preview = out.resolve(stem + "-preview.png");
        ImageIO.write(image, "png", preview.toFile());
        System.out.printf("developed preview: %s (%d x %d of %d x %d, limit %d, %d ms)%n",
                preview, width, height, pixels[2], pixels[3], limit, millis);

        Path patchList = raw.resolveSibling(stem + ".patches");
        if (Files.exists(patchList)) compareChart(pixels, patchList, out.resolve(stem + "-patches.png"));

        byte[] jpeg = RawDecoder.embeddedJpeg(file);
        if (jpeg == null) {
            System.out.println("embedded JPEG: none");
        } else {
            Path jpegFile = out.resolve(stem + "-embedded.jpg");
            Files.write(jpegFile, jpeg);
            System.out.printf("embedded JPEG: %s (%d bytes)%n", jpegFile, jpeg.length);
        }

        float[] colour = RawDecoder.whiteBalance(file);
        if (colour == null) {
            System.out.println("camera colour data: none");
        } else {
            System.out.printf("as-shot multipliers (R G B): %g %g %g%n", colour[0], colour[1], colour[2]);
            System.out.println("XYZ to camera matrix:");
            for (int row = 0; row < 3; row++)
                System.out.printf("  %9.4f %9.4f %9.4f%n", colour[3 + row * 3], colour[4 + row * 3], colour[5 + row * 3]);
        }
    }

    private static void compareChart(int[] pixels, Path patchList, Path png) throws IOException {
        List<ColourChart.Measured> measured = ColourChart.measure(pixels, ColourChart.read(patchList));
        System.out.println("colour chart, developed against the reference (CIEDE2000):");
        for (ColourChart.Measured m : measured) {
            System.out.printf("  %-14s developed %3.0f %3.0f %3.0f  reference %3d %3d %3d  dE00 %5.2f%n",
                    m.patch().name(), m.r(), m.g(), m.b(), m.patch().r(), m.patch().g(), m.patch().b(), m.deltaE());
        }
        System.out.printf("  mean dE00 %.2f, worst %.2f%n", ColourChart.mean(measured), ColourChart.worst(measured));
        ImageIO.write(ColourChart.sideBySide(measured), "png", png.toFile());
        System.out.println("patches side by side (developed left, reference right): " + png);
    }
}
