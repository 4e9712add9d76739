package orvanel.tavimero.photo.platform;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.awt.image.BufferedImage;
import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.stream.Stream;
import javax.imageio.ImageIO;

/** The generated RAW fixtures and the real camera samples that the tests read. */
final class Fixtures {
    private Fixtures() {}

    static byte[] generated(String name) {
        return read(Path.of(System.getProperty("tavimero.fixtures"), name));
    }

    /** The real camera files of the shared samples folder; the test is skipped without it. */
    static List<Path> samples() {
        Path folder = Path.of(System.getProperty("tavimero.samples", "../shared/raw-samples"));
        assumeTrue(Files.isDirectory(folder), "no real camera samples at " + folder.toAbsolutePath());
        try (Stream<Path> files = Files.list(folder)) {
            return files.filter(f -> !f.getFileName().toString().endsWith(".md")).sorted().toList();
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    static byte[] read(Path file) {
        try {
            return Files.readAllBytes(file);
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    /**
     * The three calls on a camera maker's file as its writer makes it: the preview, a JPEG that
     * ImageIO reads, of the given size; the as-shot white balance, red twice green and blue 1.6
     * times within the tolerance, and LibRaw's matrix for the body; the pixels at full size,
     * which it returns.
     */
    static int[] assertMakersCalls(byte[] file, int previewWidth, int previewHeight, double tolerance) throws IOException {
        byte[] jpeg = RawDecoder.embeddedJpeg(file);
        assertNotNull(jpeg, "the preview");
        BufferedImage preview = ImageIO.read(new ByteArrayInputStream(jpeg));
        assertNotNull(preview, "ImageIO reads the preview");
        assertEquals(previewWidth, preview.getWidth());
        assertEquals(previewHeight, preview.getHeight());

        float[] colour = RawDecoder.whiteBalance(file);
        assertNotNull(colour);
        assertAll(
                () -> assertEquals(2.0, colour[0] / colour[1], tolerance, "red against green"),
                () -> assertEquals(1.6, colour[2] / colour[1], tolerance, "blue against green"),
                () -> assertTrue(Math.abs(colour[3]) + Math.abs(colour[7]) + Math.abs(colour[11]) > 0.1, "LibRaw's matrix for the body"));

        int[] pixels = RawDecoder.decode(file, 0);
        assertNotNull(pixels);
        assertAll(
                () -> assertEquals(pixels[2], pixels[0], "full size at limit 0"),
                () -> assertEquals(pixels[3], pixels[1]),
                () -> assertEquals(pixels[0] * pixels[1] + 4, pixels.length));
        return pixels;
    }

    static int red(int pixel) {
        return pixel >> 16 & 0xFF;
    }

    static int green(int pixel) {
        return pixel >> 8 & 0xFF;
    }

    static int blue(int pixel) {
        return pixel & 0xFF;
    }
}
