package orvanel.tavimero.photo.platform;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

class RawDecoderTest {
    private static final byte[] BAYER_24MP = Fixtures.generated("bayer-6000x4000.dng");

    @ParameterizedTest(name = "limit {0}")
    @CsvSource({
        "1000, 1000, 666",   // developed at half size to 3000 x 2000, then reduced by 3
        "2000, 3000, 2000",  // half size, no reduction: straight through the table
        "3001, 6000, 4000",  // 6000 < 6002: full size, larger than the limit
        "0, 6000, 4000",
        "-1, 6000, 4000",
    })
    void halfSizeAndReductionFollowTheLimit(int limit, int width, int height) {
        int[] pixels = RawDecoder.decode(BAYER_24MP, limit);
        assertNotNull(pixels);
        assertAll(
                () -> assertEquals(width, pixels[0], "width"),
                () -> assertEquals(height, pixels[1], "height"),
                () -> assertEquals(6000, pixels[2], "full width"),
                () -> assertEquals(4000, pixels[3], "full height"),
                () -> assertEquals(width * height + 4, pixels.length, "length"));
        for (int i = 4; i < pixels.length; i++) assertEquals(0xFF, pixels[i] >>> 24, "alpha");
    }

    @Test
    void quarterTurnedFileComesOutInDisplayOrientation() {
        int[] pixels = RawDecoder.decode(Fixtures.generated("quarter-turned.dng"), 0);
        assertNotNull(pixels);
        // 120 x 80 on the sensor, shown turned: the full size reads sensor height, width.
        assertArrayEquals(new int[] {80, 120, 80, 120}, java.util.Arrays.copyOf(pixels, 4));
        // The sensor's top-left quadrant (red) is shown at the top right after the turn.
        int topRight = pixels[4 + 10 * 80 + 70];
        int topLeft = pixels[4 + 10 * 80 + 10];
        assertTrue(Fixtures.red(topRight) > 2 * Math.max(Fixtures.green(topRight), Fixtures.blue(topRight)),
                String.format("top right 0x%08X should be red", topRight));
        assertTrue(Fixtures.blue(topLeft) > 2 * Math.max(Fixtures.red(topLeft), Fixtures.green(topLeft)),
                String.format("top left 0x%08X should be blue", topLeft));
    }

    @Test
    void neutralGreyDevelopsToItsSrgbCode() {
        int[] pixels = RawDecoder.decode(Fixtures.generated("grey18.dng"), 0);
        assertNotNull(pixels);
        int centre = pixels[4 + pixels[1] / 2 * pixels[0] + pixels[0] / 2];
        // 18 % linear grey is sRGB 118; demosaicing and colour conversion may move it a step.
        for (int channel : new int[] {Fixtures.red(centre), Fixtures.green(centre), Fixtures.blue(centre)})
            assertEquals(118, channel, 2, String.format("centre 0x%08X", centre));
    }

    @Test
    void tinyLimitOnElongatedPictureAveragesOnlyThePicture() {
        // 1200 x 24 at limit 1: one block far taller than the picture.
        int[] pixels = RawDecoder.decode(Fixtures.generated("elongated.dng"), 1);
        assertNotNull(pixels);
        assertEquals(1, pixels[0]);
        assertEquals(1, pixels[1]);
        assertEquals(5, pixels.length);
        for (int channel : new int[] {Fixtures.red(pixels[4]), Fixtures.green(pixels[4]), Fixtures.blue(pixels[4])})
            assertEquals(118, channel, 3, String.format("pixel 0x%08X", pixels[4]));
    }

    @ParameterizedTest
    @ValueSource(strings = {"mono.dng", "ordinary.jpg", "text.txt", "gopro-vc5.dng"})
    void undevelopableFilesGiveNull(String name) {
        assertNull(RawDecoder.decode(Fixtures.generated(name), 500));
    }

    /** LibRaw opens a GoPro GPR and reads its metadata, but without the GoPro SDK cannot unpack it. */
    @Test
    void goProVc5OpensForItsColourDataOnly() {
        byte[] file = Fixtures.generated("gopro-vc5.dng");
        assertNull(RawDecoder.decode(file, 0));
        assertNull(RawDecoder.embeddedJpeg(file));
        assertNotNull(RawDecoder.whiteBalance(file));
    }

    @Test
    void emptyAndNullInputGiveNull() {
        assertNull(RawDecoder.decode(new byte[0], 100));
        assertNull(RawDecoder.decode(null, 100));
    }

    @Test
    void realCameraFilesDevelopWithinTheLimit() {
        for (Path sample : Fixtures.samples()) {
            byte[] file = Fixtures.read(sample);
            // 400 reduces every sample; 1000 is above the developed size of the smaller ones.
            for (int limit : new int[] {400, 1000}) {
                int[] pixels = RawDecoder.decode(file, limit);
                // Every one develops, the iPhone's file stripped of its pixel data too: LibRaw
                // develops it black, and its 12.2 megapixels in 64 KB lie within the pixel
                // budget's floor.
                String what = sample.getFileName() + " at " + limit;
                assertNotNull(pixels, what);
                assertEquals(pixels[0] * pixels[1] + 4, pixels.length, what);
                int longer = Math.max(pixels[0], pixels[1]);
                if (longer >= limit) {
                    assertTrue(longer < 2 * limit, what + ": " + pixels[0] + " x " + pixels[1]);
                    continue;
                }
                // Below the limit only a developed image that is itself smaller comes back,
                // and then whole. Entries 2 and 3 cannot tell: a stretched sensor develops
                // to another size than it reports (the DC120's 848 x 976 to 1301 x 976). The
                // developed image decides, and the full-size decode is that image (one developed
                // at half size is at least half of twice the limit, so never below it).
                int[] developed = RawDecoder.decode(file, 0);
                assertNotNull(developed, what);
                assertTrue(Math.max(developed[0], developed[1]) < limit,
                        what + ": " + pixels[0] + " x " + pixels[1] + " from " + developed[0] + " x " + developed[1]);
                assertArrayEquals(developed, pixels, what);
            }
        }
    }

    /** Leaves the decoded pixels where the Windows tests compare their own decode with them. */
    @ParameterizedTest
    @CsvSource({"small-grbg.dng, 0", "small-grbg.dng, 64", "quarter-turned.dng, 0", "grey18.dng, 30",
                "deflate-float.dng, 0", "deflate-float.dng, 64", "lossy-jpeg.dng, 0", "lossy-jpeg.dng, 40",
                "lossless-6000x4000.dng, 1000"})
    void writesCrossBedReference(String name, int limit) throws IOException {
        int[] pixels = RawDecoder.decode(Fixtures.generated(name), limit);
        assertNotNull(pixels);
        writeCrossBed(Path.of(System.getProperty("tavimero.crossBed")), name, limit, pixels);
    }

    /** The real camera files too, at full size (demosaiced) and at half size; null is kept as an empty file. */
    @ParameterizedTest
    @ValueSource(ints = {0, 1000})
    void writesCrossBedReferenceOfRealCameraFiles(int limit) throws IOException {
        Path folder = Path.of(System.getProperty("tavimero.crossBed"), "samples");
        for (Path sample : Fixtures.samples())
            writeCrossBed(folder, sample.getFileName().toString(), limit, RawDecoder.decode(Fixtures.read(sample), limit));
    }

    private static void writeCrossBed(Path folder, String name, int limit, int[] pixels) throws IOException {
        Files.createDirectories(folder);
        int[] entries = pixels == null ? new int[0] : pixels;
        ByteBuffer bytes = ByteBuffer.allocate(entries.length * 4).order(ByteOrder.LITTLE_ENDIAN);
        bytes.asIntBuffer().put(entries);
        Files.write(folder.resolve(name + "@" + limit + ".pixels"), bytes.array());
    }
}
