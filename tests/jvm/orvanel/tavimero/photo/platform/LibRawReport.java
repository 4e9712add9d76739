package orvanel.tavimero.photo.platform;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.List;

/** What LibRaw's own raw-identify tool, built from the LibRaw that ships, reports of a file's camera colour data. */
record LibRawReport(float[] asShot, float[] xyzToCamera) {
    static LibRawReport of(Path file) {
        List<String> lines;
        try {
            Process identify = new ProcessBuilder(System.getProperty("tavimero.rawIdentify"), "-v", file.toString())
                    .redirectErrorStream(true)
                    .start();
            lines = new String(identify.getInputStream().readAllBytes(), StandardCharsets.UTF_8).lines().toList();
            identify.waitFor();
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw new IllegalStateException(e);
        }
        float[] asShot = null;
        float[] matrix = null;
        for (int i = 0; i < lines.size(); i++) {
            String line = lines.get(i).trim();
            // Printed only when the first two multipliers are above 0.
            if (line.startsWith("As shot ")) asShot = numbers(line.substring(8), 3);
            if (line.equals("XYZ->CamRGB matrix:")) {
                matrix = new float[9];
                for (int row = 0; row < 3; row++)
                    System.arraycopy(numbers(lines.get(i + 1 + row), 3), 0, matrix, row * 3, 3);
            }
        }
        return new LibRawReport(asShot, matrix);
    }

    /** Whether whiteBalance must answer: three multipliers above 0 and a matrix that is not empty. */
    boolean usable() {
        if (asShot == null || asShot[2] <= 0 || xyzToCamera == null) return false;
        double sum = 0;
        for (float v : xyzToCamera) sum += Math.abs(v);
        return sum >= 1e-4;  // printed with four decimals
    }

    private static float[] numbers(String text, int count) {
        String[] fields = text.trim().split("\\s+");
        float[] values = new float[count];
        for (int i = 0; i < count; i++) values[i] = Float.parseFloat(fields[i]);
        return values;
    }
}
