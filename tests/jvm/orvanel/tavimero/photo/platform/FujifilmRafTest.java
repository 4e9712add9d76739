package orvanel.tavimero.photo.platform;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.image.BufferedImage;
import java.io.ByteArrayInputStream;
import java.io.IOException;
import javax.imageio.ImageIO;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** The three calls on Fujifilm's compressed RAF as an X-T30 II (X-Trans) and an X-T200 (Bayer) write it. */
class FujifilmRafTest {
    @ParameterizedTest
    @CsvSource({"fujifilm-x-t30-ii-small.raf, 756, 516", "fujifilm-x-t200-small.raf, 1548, 48"})
    void previewColourDataAndPixels(String name, int width, int height) throws IOException {
        byte[] file = Fixtures.generated(name);

        byte[] jpeg = RawDecoder.embeddedJpeg(file);
        assertNotNull(jpeg, "the preview");
        BufferedImage preview = ImageIO.read(new ByteArrayInputStream(jpeg));
        assertNotNull(preview, "ImageIO reads the preview");
        assertEquals(160, preview.getWidth());
        assertEquals(120, preview.getHeight());

        // The RAF directory's as-shot levels, GRGB 500 1000 500 800: red twice green, blue 1.6 times.
        float[] colour = RawDecoder.whiteBalance(file);
        assertNotNull(colour);
        assertAll(
                () -> assertEquals(2.0, colour[0] / colour[1], 1e-6, "red against green"),
                () -> assertEquals(1.6, colour[2] / colour[1], 1e-6, "blue against green"),
                () -> assertTrue(Math.abs(colour[3]) + Math.abs(colour[7]) + Math.abs(colour[11]) > 0.1, "LibRaw's matrix for the body"));

        int[] pixels = RawDecoder.decode(file, 0);
        assertNotNull(pixels);
        assertAll(
                () -> assertEquals(width, pixels[2], "the body's crop"),
                () -> assertEquals(height, pixels[3]),
                () -> assertEquals(pixels[2], pixels[0], "full size at limit 0"),
                () -> assertEquals(pixels[3], pixels[1]),
                () -> assertEquals(pixels[0] * pixels[1] + 4, pixels.length));
    }
}
