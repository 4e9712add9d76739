package orvanel.tavimero.photo.platform;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Cameras of 2022 to 2024, each as a DNG that names it and carries no colour matrix, so
 * that LibRaw's own colour table decides: the colour data are LibRaw's for that very
 * model, and decode develops through them.
 */
class RecentCamerasTest {
    record Camera(String file, String make, String model) {
        @Override
        public String toString() {
            return make + " " + model;
        }
    }

    static List<Camera> cameras() {
        String listing = new String(Fixtures.generated("recent-cameras.tsv"), StandardCharsets.UTF_8);
        return listing.lines().map(line -> line.split("\t")).map(f -> new Camera(f[0], f[1], f[2])).toList();
    }

    @ParameterizedTest
    @MethodSource("cameras")
    void colourDataAreLibRawsOwnForTheModel(Camera camera) {
        Path file = Path.of(System.getProperty("tavimero.fixtures"), camera.file());
        LibRawReport report = LibRawReport.of(file);
        assertTrue(report.usable(), "LibRaw knows " + camera);
        float[] colour = RawDecoder.whiteBalance(Fixtures.read(file));
        assertNotNull(colour, camera.toString());
        for (int i = 0; i < 3; i++)
            assertEquals(report.asShot()[i], colour[i], Math.abs(colour[i]) * 1e-5, camera + " multiplier " + i);
        for (int i = 0; i < 9; i++)
            assertEquals(report.xyzToCamera()[i], colour[3 + i], 0.00006, camera + " matrix entry " + i);
    }

    @Test
    void everyModelHasAMatrixOfItsOwn() {
        List<Camera> cameras = cameras();
        assertTrue(cameras.size() >= 7, "the table names the cameras");
        float[][] matrices = new float[cameras.size()][];
        for (int i = 0; i < cameras.size(); i++) {
            float[] colour = RawDecoder.whiteBalance(Fixtures.generated(cameras.get(i).file()));
            assertNotNull(colour, cameras.get(i).toString());
            matrices[i] = Arrays.copyOfRange(colour, 3, 12);
        }
        for (int i = 0; i < cameras.size(); i++)
            for (int j = i + 1; j < cameras.size(); j++)
                assertFalse(Arrays.equals(matrices[i], matrices[j]), cameras.get(i) + " and " + cameras.get(j));
    }

    /**
     * The files hold the same samples as no-matrix.dng, whose camera LibRaw does not know
     * and which develops in the camera's raw colours. Through a model's matrix the grey
     * quadrant stays grey (white balance maps white to white whatever the matrix), while
     * the coloured ones change with the model.
     */
    @ParameterizedTest
    @MethodSource("cameras")
    void decodeDevelopsThroughTheModelsMatrix(Camera camera) {
        int[] raw = RawDecoder.decode(Fixtures.generated("no-matrix.dng"), 0);
        int[] developed = RawDecoder.decode(Fixtures.generated(camera.file()), 0);
        assertNotNull(raw);
        assertNotNull(developed, camera.toString());
        assertEquals(raw.length, developed.length);
        int width = developed[0], height = developed[1];
        int grey = developed[4 + (height * 3 / 4) * width + width * 3 / 4];
        int red = developed[4 + (height / 4) * width + width / 4];
        assertTrue(Math.abs(Fixtures.red(grey) - Fixtures.green(grey)) <= 1
                        && Math.abs(Fixtures.blue(grey) - Fixtures.green(grey)) <= 1,
                camera + ": grey stays grey, " + Integer.toHexString(grey));
        assertFalse(red == raw[4 + (height / 4) * width + width / 4], camera + ": red is the camera's, not raw");
    }

    @Test
    void modelsThatDifferOnlyByTheirMatrixDevelopDifferently() {
        int[] r5 = RawDecoder.decode(Fixtures.generated("camera-canon-eos-r5.dng"), 0);
        int[] r5MarkII = RawDecoder.decode(Fixtures.generated("camera-canon-eos-r5-mark-ii.dng"), 0);
        assertNotNull(r5);
        assertNotNull(r5MarkII);
        assertFalse(Arrays.equals(r5, r5MarkII));
    }
}
