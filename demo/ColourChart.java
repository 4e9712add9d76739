package orvanel.tavimero.photo.demo;

import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/**
 * The patches of a colour chart in a developed picture, measured against their reference
 * sRGB values with the CIEDE2000 colour difference. The chart's layout comes from the
 * patch list that the fixture writer puts beside the RAW file.
 */
public final class ColourChart {
    private ColourChart() {}

    /** One patch: its name, reference sRGB code values, and where it is measured (full-size pixels). */
    public record Patch(String name, int r, int g, int b, int x, int y, int width, int height) {}

    /** A patch as the developed picture shows it: the mean sRGB code values and the difference. */
    public record Measured(Patch patch, double r, double g, double b, double deltaE) {}

    /** Reads a patch list: per line "name, R, G, B, x, y, width, height", separated by tabs. */
    public static List<Patch> read(Path list) throws IOException {
        List<Patch> patches = new ArrayList<>();
        for (String line : Files.readAllLines(list, StandardCharsets.UTF_8)) {
            if (line.isBlank()) continue;
            String[] f = line.split("\t");
            if (f.length != 8) throw new IOException(list + ": not a patch line: " + line);
            int[] n = new int[7];
            for (int i = 0; i < 7; i++) n[i] = Integer.parseInt(f[i + 1]);
            patches.add(new Patch(f[0], n[0], n[1], n[2], n[3], n[4], n[5], n[6]));
        }
        return patches;
    }

    /**
     * Measures every patch in a decoded picture ({@code {width, height, fullWidth,
     * fullHeight, pixels...}}): the mean of the pixels whose centres fall in its area,
     * scaled from the full size to the picture's.
     */
    public static List<Measured> measure(int[] picture, List<Patch> patches) {
        int width = picture[0], height = picture[1];
        double sx = (double) width / picture[2], sy = (double) height / picture[3];
        List<Measured> result = new ArrayList<>();
        for (Patch p : patches) {
            int x0 = (int) Math.ceil(p.x() * sx - 0.5), x1 = (int) Math.ceil((p.x() + p.width()) * sx - 0.5);
            int y0 = (int) Math.ceil(p.y() * sy - 0.5), y1 = (int) Math.ceil((p.y() + p.height()) * sy - 0.5);
            if (x0 < 0 || y0 < 0 || x1 > width || y1 > height || x1 <= x0 || y1 <= y0)
                throw new IllegalArgumentException("patch " + p.name() + " lies outside the picture");
            double r = 0, g = 0, b = 0;
            for (int y = y0; y < y1; y++) {
                for (int x = x0; x < x1; x++) {
                    int argb = picture[4 + y * width + x];
                    r += (argb >> 16) & 0xFF;
                    g += (argb >> 8) & 0xFF;
                    b += argb & 0xFF;
                }
            }
            double count = (double) (x1 - x0) * (y1 - y0);
            r /= count;
            g /= count;
            b /= count;
            double deltaE = ciede2000(lab(r, g, b), lab(p.r(), p.g(), p.b()));
            result.add(new Measured(p, r, g, b, deltaE));
        }
        return result;
    }

    /** The mean of the patches' differences. */
    public static double mean(List<Measured> measured) {
        return measured.stream().mapToDouble(Measured::deltaE).average().orElse(Double.NaN);
    }

    /** The largest of the patches' differences. */
    public static double worst(List<Measured> measured) {
        return measured.stream().mapToDouble(Measured::deltaE).max().orElse(Double.NaN);
    }

    /**
     * The chart's patches side by side, in the chart's own rows of six: in each cell the
     * developed colour on the left and the reference on the right.
     */
    public static BufferedImage sideBySide(List<Measured> measured) {
        int cell = 120, gap = 8, columns = 6;
        int rows = (measured.size() + columns - 1) / columns;
        BufferedImage image = new BufferedImage(columns * (2 * cell + gap) + gap, rows * (cell + gap) + gap,
                BufferedImage.TYPE_INT_RGB);
        int background = 0x181818;
        for (int y = 0; y < image.getHeight(); y++)
            for (int x = 0; x < image.getWidth(); x++) image.setRGB(x, y, background);
        for (int i = 0; i < measured.size(); i++) {
            Measured m = measured.get(i);
            int left = gap + (i % columns) * (2 * cell + gap), top = gap + (i / columns) * (cell + gap);
            int developed = rgb(m.r(), m.g(), m.b());
            int reference = rgb(m.patch().r(), m.patch().g(), m.patch().b());
            for (int y = top; y < top + cell; y++)
                for (int x = left; x < left + 2 * cell; x++) {
                    // A thin dark line between the halves, so that equal colours still show two.
                    int colour = x < left + cell - 1 ? developed : x <= left + cell ? background : reference;
                    image.setRGB(x, y, colour);
                }
        }
        return image;
    }

    private static int rgb(double r, double g, double b) {
        return (int) Math.round(r) << 16 | (int) Math.round(g) << 8 | (int) Math.round(b);
    }

    private static double linear(double code) {
        double c = code / 255.0;
        return c <= 0.04045 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
    }

    /** CIELAB (D65 white) of sRGB code values 0 to 255. */
    public static double[] lab(double r, double g, double b) {
        double lr = linear(r), lg = linear(g), lb = linear(b);
        double x = (0.4124564 * lr + 0.3575761 * lg + 0.1804375 * lb) / 0.95047;
        double y = 0.2126729 * lr + 0.7151522 * lg + 0.0721750 * lb;
        double z = (0.0193339 * lr + 0.1191920 * lg + 0.9503041 * lb) / 1.08883;
        double fx = labF(x), fy = labF(y), fz = labF(z);
        return new double[] {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
    }

    private static double labF(double t) {
        double delta = 6.0 / 29.0;
        return t > delta * delta * delta ? Math.cbrt(t) : t / (3 * delta * delta) + 4.0 / 29.0;
    }

    /** The CIEDE2000 colour difference of two CIELAB colours (kL = kC = kH = 1). */
    public static double ciede2000(double[] lab1, double[] lab2) {
        double l1 = lab1[0], a1 = lab1[1], b1 = lab1[2];
        double l2 = lab2[0], a2 = lab2[1], b2 = lab2[2];
        double cMean = (Math.hypot(a1, b1) + Math.hypot(a2, b2)) / 2;
        double c7 = Math.pow(cMean, 7);
        double gFactor = 0.5 * (1 - Math.sqrt(c7 / (c7 + Math.pow(25, 7))));
        double a1p = a1 * (1 + gFactor), a2p = a2 * (1 + gFactor);
        double c1p = Math.hypot(a1p, b1), c2p = Math.hypot(a2p, b2);
        double h1p = hueDegrees(b1, a1p), h2p = hueDegrees(b2, a2p);

        double dLp = l2 - l1;
        double dCp = c2p - c1p;
        double dhp;
        if (c1p * c2p == 0) {
            dhp = 0;
        } else if (Math.abs(h2p - h1p) <= 180) {
            dhp = h2p - h1p;
        } else if (h2p - h1p > 180) {
            dhp = h2p - h1p - 360;
        } else {
            dhp = h2p - h1p + 360;
        }
        double dHp = 2 * Math.sqrt(c1p * c2p) * Math.sin(Math.toRadians(dhp / 2));

        double lMean = (l1 + l2) / 2;
        double cpMean = (c1p + c2p) / 2;
        double hpMean;
        if (c1p * c2p == 0) {
            hpMean = h1p + h2p;
        } else if (Math.abs(h1p - h2p) <= 180) {
            hpMean = (h1p + h2p) / 2;
        } else if (h1p + h2p < 360) {
            hpMean = (h1p + h2p + 360) / 2;
        } else {
            hpMean = (h1p + h2p - 360) / 2;
        }
        double t = 1 - 0.17 * Math.cos(Math.toRadians(hpMean - 30)) + 0.24 * Math.cos(Math.toRadians(2 * hpMean))
                + 0.32 * Math.cos(Math.toRadians(3 * hpMean + 6)) - 0.20 * Math.cos(Math.toRadians(4 * hpMean - 63));
        double dTheta = 30 * Math.exp(-Math.pow((hpMean - 275) / 25, 2));
        double cp7 = Math.pow(cpMean, 7);
        double rC = 2 * Math.sqrt(cp7 / (cp7 + Math.pow(25, 7)));
        double lShift = (lMean - 50) * (lMean - 50);
        double sL = 1 + 0.015 * lShift / Math.sqrt(20 + lShift);
        double sC = 1 + 0.045 * cpMean;
        double sH = 1 + 0.015 * cpMean * t;
        double rT = -Math.sin(Math.toRadians(2 * dTheta)) * rC;
        double l = dLp / sL, c = dCp / sC, h = dHp / sH;
        return Math.sqrt(l * l + c * c + h * h + rT * c * h);
    }

    private static double hueDegrees(double b, double a) {
        if (a == 0 && b == 0) return 0;
        double h = Math.toDegrees(Math.atan2(b, a));
        return h < 0 ? h + 360 : h;
    }
}
