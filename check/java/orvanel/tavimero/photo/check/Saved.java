package orvanel.tavimero.photo.check;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Locale;

/** The files that the check reads and writes, and the names it saves a camera's file under. */
final class Saved {
    private Saved() {}

    /** Empty on success, else what went wrong. */
    static String write(Path file, byte[] bytes) {
        try {
            Files.write(file, bytes);
            return "";
        } catch (IOException e) {
            return "cannot write " + file + ": " + e.getMessage();
        }
    }

    static byte[] readAll(Path file) throws IOException {
        return Files.readAllBytes(file);
    }

    /**
     * A name that a camera gave as a file name of its own in the output folder, as the exe
     * makes it: the part after the last slash, no characters that Windows refuses, no trailing
     * dots or blanks, device names made ordinary, "capture" when nothing is left.
     */
    static String safeName(String name) {
        String file = name.substring(Math.max(name.lastIndexOf('/'), name.lastIndexOf('\\')) + 1);
        StringBuilder safe = new StringBuilder(file);
        for (int i = 0; i < safe.length(); ++i)
            if (safe.charAt(i) < 0x20 || "<>:\"|?*".indexOf(safe.charAt(i)) >= 0) safe.setCharAt(i, '_');
        while (safe.length() > 0 && (safe.charAt(safe.length() - 1) == '.' || safe.charAt(safe.length() - 1) == ' '))
            safe.setLength(safe.length() - 1);
        if (safe.length() == 0) return "capture";
        int dot = safe.indexOf(".");
        String stem = (dot < 0 ? safe.toString() : safe.substring(0, dot)).toUpperCase(Locale.ROOT).stripTrailing();
        boolean numbered = stem.length() == 4 && (stem.startsWith("COM") || stem.startsWith("LPT"))
                && stem.charAt(3) >= '1' && stem.charAt(3) <= '9';
        if (numbered || stem.equals("CON") || stem.equals("PRN") || stem.equals("AUX") || stem.equals("NUL"))
            safe.insert(0, '_');
        return safe.toString();
    }
}
