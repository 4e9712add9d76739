package orvanel.tavimero.photo.platform;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.IOException;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** The three calls on Fujifilm's compressed RAF as an X-T30 II (X-Trans) and an X-T200 (Bayer) write it. */
class FujifilmRafTest {
    @ParameterizedTest
    @CsvSource({"fujifilm-x-t30-ii-small.raf, 756, 516", "fujifilm-x-t200-small.raf, 1548, 48"})
    void previewColourDataAndPixels(String name, int width, int height) throws IOException {
        // The RAF directory's as-shot levels, GRGB 500 1000 500 800, exactly.
        int[] pixels = Fixtures.assertMakersCalls(Fixtures.generated(name), 160, 120, 1e-6);
        assertAll(() -> assertEquals(width, pixels[2], "the body's crop"), () -> assertEquals(height, pixels[3]));
    }
}
