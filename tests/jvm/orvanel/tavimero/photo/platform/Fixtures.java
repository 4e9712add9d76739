package orvanel.tavimero.photo.platform;

import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.stream.Stream;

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
