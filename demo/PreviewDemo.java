package orvanel.tavimero.photo.demo;

import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import javax.imageio.ImageIO;
import orvanel.tavimero.photo.platform.RawDecoder;

/** Develops a RAW file through the native library, as the application does, into a PNG. */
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
    }
}
