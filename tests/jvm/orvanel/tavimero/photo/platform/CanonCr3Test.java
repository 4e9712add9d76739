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
import org.junit.jupiter.params.provider.ValueSource;

/** The three calls on Canon's CR3 as an EOS R6 Mark II writes it, in one tile and in nine. */
class CanonCr3Test {
    @ParameterizedTest
    @ValueSource(strings = {"canon-eos-r6-mark-ii-small.cr3", "canon-cr3-tiles.cr3"})
    void previewColourDataAndPixels(String name) throws IOException {
        byte[] file = Fixtures.generated(name);

        byte[] jpeg = RawDecoder.embeddedJpeg(file);
        assertNotNull(jpeg, "the JPEG track's preview");
        BufferedImage preview = ImageIO.read(new ByteArrayInputStream(jpeg));
        assertNotNull(preview, "ImageIO reads the preview");
        assertEquals(160, preview.getWidth());
        assertEquals(106, preview.getHeight());

        // The maker note's as-shot levels, RGGB 2048 1024 1024 1638: red twice green, blue 1.6 times.
        float[] colour = RawDecoder.whiteBalance(file);
        assertNotNull(colour);
        assertAll(
                () -> assertEquals(2.0, colour[0] / colour[1], 0.01, "red against green"),
                () -> assertEquals(1.6, colour[2] / colour[1], 0.01, "blue against green"),
                () -> assertTrue(Math.abs(colour[3]) + Math.abs(colour[7]) + Math.abs(colour[11]) > 0.1, "LibRaw's matrix for the body"));

        int[] pixels = RawDecoder.decode(file, 0);
        assertNotNull(pixels);
        assertAll(
                () -> assertEquals(pixels[2], pixels[0], "full size at limit 0"),
                () -> assertEquals(pixels[3], pixels[1]),
                () -> assertEquals(pixels[0] * pixels[1] + 4, pixels.length));
    }
}
