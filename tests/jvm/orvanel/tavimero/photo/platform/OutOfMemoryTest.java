package orvanel.tavimero.photo.platform;

import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.Test;

/** Runs in a JVM whose heap holds the 48 MB file but not a 3000 x 2000 result besides it. */
class OutOfMemoryTest {
    @Test
    void resultArrayTooLargeForTheHeapSurfacesTheJvmsErrorAndFreesTheImage() throws IOException {
        byte[] file = Fixtures.generated("bayer-6000x4000.dng");
        assertThrows(OutOfMemoryError.class, () -> RawDecoder.decode(file, 2000));
        long before = residentKib();
        for (int i = 0; i < 5; i++) assertThrows(OutOfMemoryError.class, () -> RawDecoder.decode(file, 2000));
        // Each developed image is 36 MB; kept, five would show as 180 MB.
        long grown = residentKib() - before;
        assertTrue(grown < 60_000, "resident memory grew by " + grown + " KiB");
    }

    private static long residentKib() throws IOException {
        for (String line : Files.readAllLines(Path.of("/proc/self/status")))
            if (line.startsWith("VmRSS:")) return Long.parseLong(line.replaceAll("\\D", ""));
        throw new IOException("no VmRSS");
    }
}
