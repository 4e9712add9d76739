package orvanel.tavimero.photo.platform;

import java.io.IOException;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/** The three calls on Canon's CR3 as an EOS R6 Mark II writes it, in one tile and in nine. */
class CanonCr3Test {
    @ParameterizedTest
    @ValueSource(strings = {"canon-eos-r6-mark-ii-small.cr3", "canon-cr3-tiles.cr3"})
    void previewColourDataAndPixels(String name) throws IOException {
        // The JPEG track's preview; the maker note's as-shot levels, RGGB 2048 1024 1024 1638.
        Fixtures.assertMakersCalls(Fixtures.generated(name), 160, 106, 0.01);
    }
}
