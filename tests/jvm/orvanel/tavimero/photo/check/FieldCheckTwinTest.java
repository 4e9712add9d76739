package orvanel.tavimero.photo.check;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.HexFormat;
import java.util.List;
import java.util.Map;
import java.util.regex.Pattern;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

import orvanel.tavimero.photo.platform.RawDecoder;

/**
 * The field check's Java twin as the user runs it, "java -Xcheck:jni -jar tavimero-check.jar
 * --lib <folder>", in a JVM of its own, against this machine's libtavimeroraw.so (the
 * RawDecoder steps; the others are not on Linux) and against a stand-in library that misuses
 * JNI on purpose. Its lines are read back.
 */
class FieldCheckTwinTest {
    @TempDir
    Path folder;

    record Run(int status, List<String> lines) {
        String all() {
            return String.join("\n", lines);
        }

        /** The one line of the step; empty when there is none. */
        String line(String step) {
            List<String> found = lines.stream().filter(l -> l.startsWith(step + ": ")).toList();
            assertTrue(found.size() <= 1, "two lines for " + step + "\n" + all());
            return found.isEmpty() ? "" : found.get(0);
        }

        void expect(String step, String pattern) {
            assertTrue(Pattern.matches(pattern, line(step)),
                    "step " + step + " wanted " + pattern + ", got \"" + line(step) + "\"\n" + all());
        }
    }

    private static Run twin(Map<String, String> environment, String... arguments) throws IOException, InterruptedException {
        String java = Path.of(System.getProperty("java.home"), "bin", "java").toString();
        List<String> command = new ArrayList<>(List.of(java, "-Xcheck:jni", "-Xmx256m", "-jar",
                System.getProperty("tavimero.checkJar")));
        command.addAll(List.of(arguments));
        ProcessBuilder builder = new ProcessBuilder(command).redirectErrorStream(true);
        builder.environment().putAll(environment);
        Process process = builder.start();
        process.getOutputStream().close();
        String out = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        return new Run(process.waitFor(), out.lines().toList());
    }

    private static Run twin(String... arguments) throws IOException, InterruptedException {
        return twin(Map.of(), arguments);
    }

    private static String sha256(Path file) throws Exception {
        return HexFormat.of().formatHex(MessageDigest.getInstance("SHA-256").digest(Files.readAllBytes(file)));
    }

    private static String quoted(Object text) {
        return Pattern.quote(text.toString());
    }

    private Path fixture() throws IOException {
        Path raw = folder.resolve("shot.dng");
        Files.copy(Path.of(System.getProperty("tavimero.fixtures"), "jpeg-preview.dng"), raw);
        return raw;
    }

    @Test
    void runsTheRawDecoderStepsAndSaysWhatIsNotOnThisSystem() throws Exception {
        Path raw = fixture();
        Path out = folder.resolve("out");
        Path lib = Path.of(System.getProperty("java.library.path")).toAbsolutePath();
        Run run = twin("--lib", lib.toString(), "--raw", raw.toString(), "--out", out.toString(), "--size", "100",
                "--image", raw.toString());
        assertEquals("tavimero-check.jar " + System.getProperty("tavimero.version"), run.lines().get(0), run.all());
        run.expect("windows", "windows: SKIPPED \\(not on this system: Linux .*\\)");
        run.expect("java", "java: OK \\(.* " + quoted(System.getProperty("java.runtime.version")) + ", .*\\)");
        Path jar = Path.of(System.getProperty("tavimero.checkJar"));
        run.expect("tavimero-check.jar",
                "tavimero-check.jar: OK \\(version none, SHA-256 " + sha256(jar) + ", no Mark of the Web\\)");
        run.expect("libtavimeroraw.so", "libtavimeroraw.so: OK \\(version none, SHA-256 "
                + sha256(lib.resolve("libtavimeroraw.so")) + ", no Mark of the Web\\)");
        run.expect("load libtavimeroraw.so", "load libtavimeroraw.so: OK \\(" + quoted(lib.resolve("libtavimeroraw.so")) + "\\)");
        run.expect("exports", "exports: SKIPPED \\(the JVM binds each native method at its first call\\)");
        String notHere = "SKIPPED \\(not on this system: Linux's libtavimeroraw\\.so has no such natives\\)";
        run.expect("deviceIds", "deviceIds: " + notHere);
        run.expect("open", "");
        run.expect("decode", "decode: OK \\(64x48 of 64x48, saved as " + quoted(out.resolve("shot.dng.preview.bmp")) + "\\)");
        run.expect("embeddedJpeg", "embeddedJpeg: OK \\(\\d+ bytes, saved as " + quoted(out.resolve("shot.dng.embedded.jpg")) + "\\)");
        run.expect("whiteBalance", "whiteBalance: OK \\(multipliers [0-9.e+-]+ [0-9.e+-]+ [0-9.e+-]+ [0-9.e+-]+\\)");
        run.expect("decode on a 1 MiB stack", "decode on a 1 MiB stack: OK \\(the same pixels as decode\\)");
        run.expect("wicDecode", "wicDecode: " + notHere);
        run.expect("videoFrame", "videoFrame: SKIPPED \\(name a video with --video\\)");
        run.expect("darkTitleBar", "darkTitleBar: " + notHere);
        run.expect("pickFolder", "pickFolder: SKIPPED \\(--pick shows the folder dialog\\)");
        run.expect("keepAwake on", "keepAwake on: " + notHere);
        assertEquals("8 steps, 0 failed", run.lines().get(run.lines().size() - 1), run.all());
        assertEquals(0, run.status());

        // What it saved is what the library gives this JVM, in the exe's BMP layout.
        byte[] file = Files.readAllBytes(raw);
        int[] pixels = RawDecoder.decode(file, 100);
        byte[] bitmap = Files.readAllBytes(out.resolve("shot.dng.preview.bmp"));
        assertEquals(54 + 48 * 64 * 3, bitmap.length);
        int bottomLeft = pixels[4 + 47 * 64];
        assertEquals(bottomLeft & 0xFF, bitmap[54] & 0xFF);
        assertEquals(bottomLeft >> 16 & 0xFF, bitmap[56] & 0xFF);
        assertArrayEquals(RawDecoder.embeddedJpeg(file), Files.readAllBytes(out.resolve("shot.dng.embedded.jpg")));
    }

    @Test
    void failsTheStepWhoseCallTheJvmWarnsAbout() throws Exception {
        Path raw = fixture();
        String standIn = System.getProperty("tavimero.standIn");
        Run run = twin("--lib", standIn, "--raw", raw.toString(), "--out", folder.resolve("out").toString());
        // -Xcheck:jni's warning, printed by the JVM itself, goes to the step that caused it, and
        // the Java stack after it is not shown.
        run.expect("decode", "decode: FAILED: JNI warning: JNI local refs: \\d+, exceeds capacity: \\d+; "
                + "the step was OK \\(1x1 of 1x1, saved as .*\\)");
        assertTrue(run.lines().stream().noneMatch(l -> l.startsWith("\tat ") || l.contains("WARNING")), run.all());
        // An exception left pending reaches the Java caller, thrown: the exe's words for it.
        run.expect("embeddedJpeg", "embeddedJpeg: FAILED: java/lang/OutOfMemoryError pending");
        run.expect("whiteBalance", "whiteBalance: OK \\(multipliers 2 1 1\\.5 1\\)");
        run.expect("decode on a 1 MiB stack", "decode on a 1 MiB stack: FAILED: JNI warning: .*");
        assertEquals("8 steps, 3 failed", run.lines().get(run.lines().size() - 1), run.all());
        assertEquals(1, run.status());

        // A JVM that ends in the middle of a step fails that step, and nothing after it runs.
        Run fatal = twin(Map.of("TAVIMERO_STAND_IN_FATAL", "1"), "--lib", standIn, "--raw", raw.toString(), "--out",
                folder.resolve("out").toString());
        fatal.expect("whiteBalance", "whiteBalance: FAILED: the JVM ended with status \\d+: .*FATAL ERROR in native method: "
                + "stand-in: the JVM ends here.*");
        fatal.expect("decode on a 1 MiB stack", "");
        fatal.expect("keepAwake on", "");
        assertEquals(1, fatal.status(), fatal.all());
    }

    /**
     * The steps that need Windows, against a stand-in library that plays the camera of the
     * exe's Wine test and the desktop services: the twin's own tethering code, through the
     * real JVM, in the exe's lines.
     */
    @Test
    void runsTheTetheringStepsInTheExesLines() throws Exception {
        Path raw = fixture();
        Path out = folder.resolve("out");
        Run run = twin(Map.of("TAVIMERO_STAND_IN_CAPTURE", raw.toString()), "--lib",
                System.getProperty("tavimero.tetherStandIn"), "--out", out.toString(), "--shutter-timeout", "5",
                "--listen", "1", "--vendor", "canon", "--cancel", "--concurrent", "--pick");
        run.expect("deviceIds", "deviceIds: OK \\(3 devices\\)");
        run.expect("describe 1", "describe 1: OK \\(generic: type 0, protocol \"MSC:\", .*, id \\\\\\\\\\?\\\\usbstor#card-reader\\)");
        run.expect("describe 2", "describe 2: OK \\(phone: type 3, .*\\)");
        run.expect("open", "open: OK \\(device 3, the first camera, \\\\\\\\\\?\\\\usb#vid_04b0&pid_0000#camera\\)");
        run.expect("hasEvents", "hasEvents: OK \\(the camera's events are subscribed\\)");
        run.expect("command GetDeviceInfo",
                "command GetDeviceInfo: OK \\(response 0x2001, maker \"Orvanel\", model \"T-1\", firmware \"1\\.2\\.0\", serial \"0042\"\\)");
        run.expect("operations", "operations: 0x1001 0x1009 0x9114 0x9115 0x9116 0x90C7");
        run.expect("events", "events: 0x4002 0xC201");
        run.expect("vendor capture paths", "vendor capture paths: canon, nikon, sony \\(try --vendor with each\\)");
        run.expect("vendor canon SetRemoteMode", "vendor canon SetRemoteMode: OK \\(response 0x2001\\)");
        run.expect("vendor canon SetEventMode", "vendor canon SetEventMode: OK \\(response 0x2001\\)");
        run.expect("vendor events (poll 1)", "vendor events \\(poll 1\\): 0xC181");
        run.expect("vendor canon GetEvent", "vendor canon GetEvent: OK \\(\\d+ polls?, events 0xC181( x\\d+)?\\)");
        assertEquals(List.of("event: other {7A3C1F00-1D2E-4C3B-9A10-5E6F708192A3}", "event: vendor 49665 1"),
                run.lines().stream().filter(l -> l.startsWith("event: ")).toList(), run.all());
        run.expect("shutter", "shutter: OK \\(added o1 after \\d+\\.\\d s\\)");
        run.expect("listen", "listen: OK \\(1 event in the 1 s after the capture\\)");
        run.expect("objectName", "objectName: OK \\(shot\\.dng\\)");
        long size = Files.size(raw);
        run.expect("download", "download: OK \\(" + size + " bytes in \\d+\\.\\d s, saved as " + quoted(out.resolve("shot.dng")) + "\\)");
        assertArrayEquals(Files.readAllBytes(raw), Files.readAllBytes(out.resolve("shot.dng")));
        run.expect("command GetObject", "command GetObject: OK \\(" + size + " bytes in \\d+\\.\\d s, the same as download\\)");
        run.expect("decode", "decode: OK \\(1x1 of 1x1, saved as .*\\)");
        run.expect("cancel", "cancel: OK \\(close came back in 0\\.\\d s, the download \\d\\.\\d s after the close with null: "
                + "Read \\(0x800704C7\\)\\)");
        run.expect("concurrent", "concurrent: OK \\(a download and GetObject at once, both " + size
                + " bytes, the same as download, in \\d+\\.\\d s\\)");
        run.expect("close", "close: OK");
        run.expect("darkTitleBar", "darkTitleBar: OK \\(on no window \\(0\\): bound, and back\\)");
        run.expect("pickFolder", "pickFolder: OK \\(C:\\\\Photos\\)");
        run.expect("keepAwake off", "keepAwake off: OK");
        assertEquals("31 steps, 0 failed", run.lines().get(run.lines().size() - 1), run.all());
        assertEquals(0, run.status());

        // A camera that takes no SDIO connection: the path stops there, the standard one goes on.
        Run sony = twin(Map.of("TAVIMERO_STAND_IN_CAPTURE", raw.toString()), "--lib",
                System.getProperty("tavimero.tetherStandIn"), "--out", out.toString(), "--listen", "0", "--vendor", "sony");
        sony.expect("vendor sony SDIOConnect 1", "vendor sony SDIOConnect 1: FAILED: response 0x2005 \\(0x2001 is OK\\): "
                + "the camera does not take this path");
        sony.expect("vendor sony SDIOConnect 2", "");
        sony.expect("shutter", "shutter: OK .*");
        sony.expect("listen", "");

        // A camera that hangs: the step's line and the tally, not a check that waits for ever.
        Run hung = twin(Map.of("TAVIMERO_STAND_IN_CAPTURE", raw.toString(), "TAVIMERO_STAND_IN_HANG", "1"), "--lib",
                System.getProperty("tavimero.tetherStandIn"), "--out", out.toString(), "--listen", "0",
                "--call-timeout", "1");
        hung.expect("objectName", "objectName: FAILED: no return within 1 s \\(--call-timeout\\): the camera or its driver hangs");
        hung.expect("download", "");
        hung.expect("keepAwake on", "");
        assertTrue(Pattern.matches("\\d+ steps, 1 failed", hung.lines().get(hung.lines().size() - 1)), hung.all());
        assertEquals(1, hung.status(), hung.all());
    }

    @Test
    void refusesABadCommandLineAndALibraryItCannotLoad() throws Exception {
        record Refusal(String[] arguments, String error) {}
        for (Refusal refusal : List.of(
                new Refusal(new String[] {}, "--lib names the folder of the library"),
                new Refusal(new String[] {"--lib", "x", "--vendor", "fuji"}, "--vendor takes canon, nikon or sony"),
                new Refusal(new String[] {"--lib", "x", "--listen", "soon"}, "--listen takes 0 to 3600 seconds"),
                new Refusal(new String[] {"--lib", "x", "photo.jpg"}, "unknown argument photo.jpg"),
                new Refusal(new String[] {"--lib", "x", "--raw"}, "--raw needs a value"))) {
            Run run = twin(refusal.arguments());
            assertEquals(2, run.status(), run.all());
            assertEquals("tavimero-check.jar: " + refusal.error(), run.lines().get(0), run.all());
        }
        Run help = twin("--help");
        assertEquals(0, help.status());
        assertTrue(help.lines().get(0).startsWith("tavimero-check.jar: runs the exports"), help.all());

        Path empty = Files.createDirectory(folder.resolve("empty"));
        Run missing = twin("--lib", empty.toString(), "--no-camera");
        missing.expect("libtavimeroraw.so", "libtavimeroraw.so: FAILED: .*cannot read it.*");
        missing.expect("load libtavimeroraw.so", "load libtavimeroraw.so: FAILED: .*no tavimeroraw in java\\.library\\.path.*");
        missing.expect("deviceIds", "");
        assertEquals(1, missing.status(), missing.all());

        Run unreadable = twin("--lib", System.getProperty("java.library.path"), "--raw", folder.resolve("none.nef").toString(),
                "--out", folder.resolve("out").toString());
        unreadable.expect("raw file", "raw file: FAILED: cannot read .*none\\.nef.*");
        assertEquals(1, unreadable.status(), unreadable.all());
    }
}
