package orvanel.tavimero.photo.demo;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.image.BufferedImage;
import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.stream.Collectors;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;
import orvanel.tavimero.photo.platform.RawDecoder;

/**
 * The pipeline develops colour right: the generated colour chart, recorded through a real
 * camera's matrix and white balance, comes back at its published sRGB values, at full
 * size and through the half-size road. A wrong colour matrix, white balance or transfer
 * curve moves the patches by several units of CIEDE2000.
 */
class ColourChartTest {
    // Developed through the right matrix, white balance and curve, every patch comes back at
    // its 8-bit reference (measured: mean and worst 0.00 at both limits); one code off in
    // one channel moves a patch by up to about 0.4. A pure 2.2 gamma in place of the sRGB
    // curve already gives 0.78 on dark skin, a wrong white balance or matrix several units.
    private static final double MEAN_BOUND = 0.25;
    private static final double WORST_BOUND = 0.5;

    private static final Path CHART = Path.of(System.getProperty("tavimero.colourChart"));

    @ParameterizedTest(name = "limit {0}")
    @ValueSource(ints = {0, 1000})
    void developsThePatchesAtTheirReferenceColours(int limit) throws IOException {
        byte[] file = Files.readAllBytes(CHART.resolveSibling(CHART.getFileName() + ".dng"));
        int[] picture = RawDecoder.decode(file, limit);
        assertNotNull(picture);
        List<ColourChart.Measured> measured =
                ColourChart.measure(picture, ColourChart.read(CHART.resolveSibling(CHART.getFileName() + ".patches")));
        assertEquals(24, measured.size());
        String report = measured.stream()
                .map(m -> String.format("%s %.2f", m.patch().name(), m.deltaE()))
                .collect(Collectors.joining(", "));
        assertTrue(ColourChart.mean(measured) < MEAN_BOUND, "mean dE00 " + ColourChart.mean(measured) + ": " + report);
        assertTrue(ColourChart.worst(measured) < WORST_BOUND, "worst dE00 " + ColourChart.worst(measured) + ": " + report);
    }

    // The camera's own preview shows the chart too: a colour JPEG (quality 90, chroma halved)
    // whose patches stay within a few tenths of their references.
    @Test
    void embedsAColourPreviewOfTheChart() throws IOException {
        byte[] jpeg = RawDecoder.embeddedJpeg(Files.readAllBytes(CHART.resolveSibling(CHART.getFileName() + ".dng")));
        assertNotNull(jpeg);
        BufferedImage preview = ImageIO.read(new ByteArrayInputStream(jpeg));
        assertNotNull(preview);
        int width = preview.getWidth(), height = preview.getHeight();
        int[] picture = new int[4 + width * height];
        picture[0] = width;
        picture[1] = height;
        picture[2] = 6000;
        picture[3] = 4000;
        preview.getRGB(0, 0, width, height, picture, 4, width);
        List<ColourChart.Measured> measured =
                ColourChart.measure(picture, ColourChart.read(CHART.resolveSibling(CHART.getFileName() + ".patches")));
        assertTrue(ColourChart.worst(measured) < 2.0, "worst dE00 of the preview " + ColourChart.worst(measured));
    }

    // Pairs of Sharma, Wu and Dalal's CIEDE2000 test data (2005), with their differences.
    @Test
    void measuresWithCiede2000() {
        double[][] pairs = {
            {50.0, 2.6772, -79.7751, 50.0, 0.0, -82.7485, 2.0425},
            {50.0, 2.5, 0.0, 73.0, 25.0, -18.0, 27.1492},
            {50.0, 2.5, 0.0, 50.0, 3.1736, 0.5854, 1.0000},
            {50.0, -0.001, 2.49, 50.0, 0.0009, -2.49, 4.8045},
            {50.0, 2.49, -0.001, 50.0, -2.49, 0.0011, 7.2195},
            {60.2574, -34.0099, 36.2677, 60.4626, -34.1751, 39.4387, 1.2644},
            {2.0776, 0.0795, -1.1350, 0.9033, -0.0636, -0.5514, 0.9082},
        };
        for (double[] p : pairs) {
            double found = ColourChart.ciede2000(new double[] {p[0], p[1], p[2]}, new double[] {p[3], p[4], p[5]});
            assertEquals(p[6], found, 1e-4);
        }
    }
}
