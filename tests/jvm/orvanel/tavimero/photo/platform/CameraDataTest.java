package orvanel.tavimero.photo.platform;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;

import java.awt.image.BufferedImage;
import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.nio.file.Path;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/** The camera's own preview and colour data, read without developing the picture. */
class CameraDataTest {
    private static BufferedImage decodeJpeg(byte[] jpeg) throws IOException {
        assertEquals(0xFF, jpeg[0] & 0xFF, "start-of-image marker");
        assertEquals(0xD8, jpeg[1] & 0xFF, "start-of-image marker");
        BufferedImage image = ImageIO.read(new ByteArrayInputStream(jpeg));
        assertNotNull(image, "ImageIO reads the preview");
        return image;
    }

    @Test
    void jpegPreviewComesOutAsTheCameraStoredIt() throws IOException {
        BufferedImage preview = decodeJpeg(RawDecoder.embeddedJpeg(Fixtures.generated("jpeg-preview.dng")));
        assertEquals(160, preview.getWidth());
        assertEquals(120, preview.getHeight());
    }

    @ParameterizedTest
    @ValueSource(strings = {"bitmap-preview.dng", "no-preview.dng"})
    void noJpegPreviewGivesNull(String name) {
        assertNull(RawDecoder.embeddedJpeg(Fixtures.generated(name)));
    }

    @ParameterizedTest
    @ValueSource(strings = {"ordinary.jpg", "text.txt"})
    void filesThatAreNotRawGiveNullFromBoth(String name) {
        byte[] file = Fixtures.generated(name);
        assertNull(RawDecoder.embeddedJpeg(file));
        assertNull(RawDecoder.whiteBalance(file));
    }

    @Test
    void emptyAndNullInputGiveNullFromBoth() {
        assertNull(RawDecoder.embeddedJpeg(new byte[0]));
        assertNull(RawDecoder.whiteBalance(new byte[0]));
        assertNull(RawDecoder.embeddedJpeg(null));
        assertNull(RawDecoder.whiteBalance(null));
    }

    @Test
    void colourDataIsWhatLibRawReports() {
        Path file = Path.of(System.getProperty("tavimero.fixtures"), "small-grbg.dng");
        float[] colour = RawDecoder.whiteBalance(Fixtures.read(file));
        assertNotNull(colour);
        assertEquals(12, colour.length);
        // The fixture's as-shot neutral 0.5, 1, 0.625 gives these multipliers exactly.
        assertAll(() -> assertEquals(2f, colour[0]), () -> assertEquals(1f, colour[1]), () -> assertEquals(1.6f, colour[2]));
        assertMatchesReport(LibRawReport.of(file), colour, file);
    }

    @ParameterizedTest
    @ValueSource(strings = {"zero-multiplier.dng", "no-matrix.dng", "mono.dng"})
    void noUsableWhiteBalanceOrMatrixGivesNull(String name) {
        assertNull(RawDecoder.whiteBalance(Fixtures.generated(name)));
    }

    @Test
    void realCameraFiles() throws IOException {
        for (Path sample : Fixtures.samples()) {
            byte[] file = Fixtures.read(sample);
            byte[] jpeg = RawDecoder.embeddedJpeg(file);
            if (sample.getFileName().toString().endsWith(".CRW")) {
                assertNotNull(jpeg, sample + " carries a JPEG preview");
                BufferedImage preview = decodeJpeg(jpeg);
                assertEquals(640, preview.getWidth(), sample.toString());
                assertEquals(480, preview.getHeight(), sample.toString());
            } else if (jpeg != null) {
                decodeJpeg(jpeg);
            }
            LibRawReport report = LibRawReport.of(sample);
            float[] colour = RawDecoder.whiteBalance(file);
            if (report.usable()) {
                assertNotNull(colour, sample.toString());
                assertMatchesReport(report, colour, sample);
            } else {
                assertNull(colour, sample.toString());
            }
        }
    }

    private static void assertMatchesReport(LibRawReport report, float[] colour, Path file) {
        for (int i = 0; i < 3; i++)
            assertEquals(report.asShot()[i], colour[i], Math.abs(colour[i]) * 1e-5, file + " multiplier " + i);
        for (int i = 0; i < 9; i++)
            assertEquals(report.xyzToCamera()[i], colour[3 + i], 0.00006, file + " matrix entry " + i);
    }
}
