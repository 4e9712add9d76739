package orvanel.tavimero.photo.check;

import java.io.IOException;
import java.io.InputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HexFormat;
import java.util.List;
import java.util.Locale;
import java.util.concurrent.TimeUnit;
import java.util.function.Supplier;

import orvanel.tavimero.photo.platform.RawDecoder;
import orvanel.tavimero.photo.platform.WindowsNative;
import orvanel.tavimero.photo.tether.Wpd;

/**
 * The steps, in the JVM that -Xcheck:jni watches, in the order and with the lines of
 * tavimero-check.exe. Each native call goes through the shipped declarations; a class whose
 * natives the library lacks (Wpd and WindowsNative beside a Linux build) answers with an
 * UnsatisfiedLinkError, and its steps are reported as not on this system.
 */
final class Steps {
    private final Options options;
    private final PrintStream out = new PrintStream(System.out, true, StandardCharsets.UTF_8);
    private Path outFolder;
    private boolean developed;
    private byte[] captured;

    Steps(Options options) {
        this.options = options;
    }

    // Lines, each after the marker that lets the first JVM put warnings to their step.

    private String currentStep = "";

    private void start(String step) {
        currentStep = step;
        out.println(FieldCheck.STEP_START + step);
    }

    /** The step's line, and the end of the check: the call that never came back holds its thread. */
    private void endWithStuckCall(String step, String why) {
        failed(step, why);
        note("The check ends here: the call never came back.");
        out.flush();
        Runtime.getRuntime().halt(0);
    }

    private void ok(String step, String detail) {
        out.println(FieldCheck.STEP_LINE + step + ": OK" + (detail.isEmpty() ? "" : " (" + detail + ")"));
    }

    private void failed(String step, String text) {
        out.println(FieldCheck.STEP_LINE + step + ": FAILED: " + text);
    }

    private void skipped(String step, String reason) {
        out.println(FieldCheck.STEP_LINE + step + ": SKIPPED (" + reason + ")");
    }

    private void note(String text) {
        out.println(text);
    }

    /** What the natives of a class that the library lacks answer. */
    private static final class NotHere extends RuntimeException {
        private static final long serialVersionUID = 1L;

        NotHere(UnsatisfiedLinkError cause) {
            super(cause);
        }
    }

    /** A call's result, or the Throwable that it left: as the exe says, "<class> pending". */
    private static final class Outcome<T> {
        T result;
        Throwable thrown;

        String trouble() {
            return thrown == null ? "" : thrown.getClass().getName().replace('.', '/') + " pending";
        }
    }

    /** The call on a fresh thread, as the application's threads make them, and Wpd.lastError there. */
    private <T> Outcome<T> onThread(Supplier<T> call, long stackBytes, String[] lastError) {
        Outcome<T> outcome = new Outcome<>();
        Runnable work = () -> {
            try {
                outcome.result = call.get();
            } catch (UnsatisfiedLinkError e) {
                outcome.thrown = new NotHere(e);
            } catch (Throwable e) {  // what the native left pending, thrown here
                outcome.thrown = e;
            }
            if (lastError != null && !(outcome.thrown instanceof NotHere)) {
                try {
                    String text = Wpd.lastError();
                    lastError[0] = text == null ? "" : shown(text);
                } catch (Throwable e) {
                    lastError[0] = "";
                }
            }
        };
        Thread thread = new Thread(null, work, "tavimero-check", stackBytes);
        thread.setDaemon(true);
        thread.start();
        try {
            thread.join(lastError == null ? 0 : TimeUnit.SECONDS.toMillis(options.callTimeoutSeconds));
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
        if (thread.isAlive()) endWithStuckCall(currentStep, "no return within " + options.callTimeoutSeconds
                + " s (--call-timeout): the camera or its driver hangs");
        if (outcome.thrown instanceof NotHere notHere) throw notHere;
        return outcome;
    }

    private <T> Outcome<T> call(Supplier<T> call) {
        return onThread(call, 0, null);
    }

    /** Without its return within --call-timeout, a camera that hangs ends the check with the step's line. */
    private <T> Outcome<T> tetherCall(Supplier<T> call, String[] lastError) {
        return onThread(call, 0, lastError);
    }

    private static String failureText(String error, String withoutText) {
        return error == null || error.isEmpty() ? withoutText : error;
    }

    /** As the exe shows a text on one line: control characters as blanks. */
    static String shown(String text) {
        StringBuilder plain = new StringBuilder(text);
        for (int i = 0; i < plain.length(); ++i)
            if (plain.charAt(i) < 0x20 || plain.charAt(i) == 0x7F) plain.setCharAt(i, ' ');
        return plain.toString();
    }

    private static String seconds(long nanos) {
        return String.format(Locale.ROOT, "%.1f s", nanos / 1e9);
    }

    private static boolean onWindows() {
        return System.getProperty("os.name", "").startsWith("Windows");
    }

    private String notHere() {
        return "not on this system: " + System.getProperty("os.name") + "'s " + System.mapLibraryName("tavimeroraw")
                + " has no such natives";
    }

    void run() {
        environment();
        if (!load()) return;
        outFolder = Path.of(options.out).toAbsolutePath();
        try {
            Files.createDirectories(outFolder);
        } catch (IOException e) {
            failed("output folder", "cannot make " + options.out);
            return;
        }
        try {
            tether();
        } catch (NotHere e) {
            skipped("deviceIds", notHere());
        }
        rawFile();
        picture("wicDecode", options.image, ".preview.bmp");
        picture("videoFrame", options.video, ".frame.bmp");
        darkTitleBar();
        pickFolder();
        keepAwake();
    }

    private void environment() {
        String system = System.getProperty("os.name") + " " + System.getProperty("os.version") + " "
                + System.getProperty("os.arch");
        if (onWindows()) ok("windows", system);
        else skipped("windows", "not on this system: " + system);
        ok("java", System.getProperty("java.vm.name") + " " + System.getProperty("java.runtime.version") + ", "
                + System.getProperty("java.vendor") + ", " + System.getProperty("java.home"));
        fileFacts("tavimero-check.jar", FieldCheck.ownCode());
        fileFacts(System.mapLibraryName("tavimeroraw"), library());
    }

    private Path library() {
        return Path.of(options.lib).toAbsolutePath().resolve(System.mapLibraryName("tavimeroraw"));
    }

    private void fileFacts(String step, Path file) {
        byte[] bytes;
        try {
            bytes = Files.isDirectory(file) ? new byte[0] : Files.readAllBytes(file);
        } catch (IOException e) {
            failed(step, file + ": cannot read it (" + e.getMessage() + ")");
            return;
        }
        String digest;
        try {
            digest = HexFormat.of().formatHex(MessageDigest.getInstance("SHA-256").digest(bytes));
        } catch (NoSuchAlgorithmException e) {
            failed(step, "no SHA-256 provider");
            return;
        }
        String mark = markOfTheWeb(file);
        ok(step, "version " + fileVersion(bytes) + ", SHA-256 " + digest + ", "
                + (mark == null ? "no Mark of the Web" : "Mark of the Web: " + mark));
    }

    /** The file version of a Windows image's version resource (VS_FIXEDFILEINFO), else "none". */
    static String fileVersion(byte[] image) {
        for (int at = 0; at + 16 <= image.length; at += 4) {
            if ((image[at] & 0xFF) != 0xBD || (image[at + 1] & 0xFF) != 0x04 || (image[at + 2] & 0xFF) != 0xEF
                    || (image[at + 3] & 0xFF) != 0xFE)
                continue;
            int ms = word(image, at + 8);
            int ls = word(image, at + 12);
            return (ms >>> 16) + "." + (ms & 0xFFFF) + "." + (ls >>> 16) + "." + (ls & 0xFFFF);
        }
        return "none";
    }

    private static int word(byte[] bytes, int at) {
        return (bytes[at] & 0xFF) | (bytes[at + 1] & 0xFF) << 8 | (bytes[at + 2] & 0xFF) << 16 | (bytes[at + 3] & 0xFF) << 24;
    }

    /** The Zone.Identifier stream of NTFS, on Windows; null when there is none. */
    private static String markOfTheWeb(Path file) {
        if (!onWindows()) return null;
        try (InputStream stream = Files.newInputStream(Path.of(file + ":Zone.Identifier"))) {
            String text = new String(stream.readNBytes(1024), StandardCharsets.ISO_8859_1);
            int at = text.indexOf("ZoneId=");
            if (at < 0) return "a Zone.Identifier stream without a zone";
            int end = at + 7;
            while (end < text.length() && Character.isDigit(text.charAt(end))) ++end;
            String zone = text.substring(at + 7, end);
            String[] names = {"this computer", "intranet", "trusted sites", "Internet", "restricted sites"};
            if (zone.isEmpty()) return "a Zone.Identifier stream without a zone";
            boolean known = zone.length() == 1 && zone.charAt(0) <= '4';
            return "zone " + zone + " (" + (known ? names[zone.charAt(0) - '0'] : "unknown") + ")";
        } catch (Exception e) {
            return null;
        }
    }

    private boolean load() {
        String step = "load " + System.mapLibraryName("tavimeroraw");
        start(step);
        try {
            // The declarations load the library in their static initialisers, as in the application.
            Class.forName(RawDecoder.class.getName(), true, Steps.class.getClassLoader());
        } catch (Throwable e) {
            Throwable cause = e instanceof ExceptionInInitializerError && e.getCause() != null ? e.getCause() : e;
            failed(step, library() + ": " + cause);
            return false;
        }
        ok(step, library().toString());
        skipped("exports", "the JVM binds each native method at its first call");
        return true;
    }

    // Tethering

    private void tether() {
        String step = "deviceIds";
        String[] error = {""};
        start(step);
        Outcome<String[]> ids = tetherCall(Wpd::deviceIds, error);
        if (!ids.trouble().isEmpty()) {
            failed(step, ids.trouble());
            return;
        }
        if (ids.result == null) {
            failed(step, failureText(error[0], "null without an error text"));
            return;
        }
        List<String> devices = new ArrayList<>();
        for (String id : ids.result)
            if (id != null) devices.add(id);
        ok(step, devices.size() + (devices.size() == 1 ? " device" : " devices"));
        List<String> descriptions = new ArrayList<>();
        for (int i = 0; i < devices.size(); ++i) {
            String describeStep = "describe " + (i + 1);
            String id = devices.get(i);
            start(describeStep);
            Outcome<String> description = tetherCall(() -> Wpd.describe(id), error);
            descriptions.add(description.result);
            if (!description.trouble().isEmpty()) failed(describeStep, description.trouble());
            else if (description.result != null)
                ok(describeStep, Devices.kind(description.result) + ": " + Devices.described(description.result)
                        + ", id " + shown(id));
            else failed(describeStep, failureText(error[0], "null without an error text") + ", id " + shown(id));
        }
        if (options.noCamera) {
            skipped("open", "--no-camera");
            return;
        }
        String[] why = {""};
        String device = Devices.chosen(options.device, devices, descriptions, why);
        if (device == null) {
            failed("open", devices.isEmpty()
                    ? "no device: connect the camera over USB, switch it on and set it to PC (MTP/PTP) mode"
                    : "no device " + shown(options.device) + " in the listing");
            return;
        }
        new Session(this, device, why[0]).run();
    }

    /** One session on the chosen camera, the steps of the exe's session in its order. */
    private static final class Session {
        private final Steps s;
        private final String device;
        private final String why;
        private long handle;
        private final String[] error = {""};
        private int pollOperation;
        private boolean eos;
        private int polls;
        private final List<Long> seen = new ArrayList<>();
        private String pollFailure = "";
        private Integer sonyEvents;

        Session(Steps steps, String device, String why) {
            this.s = steps;
            this.device = device;
            this.why = why;
        }

        void run() {
            handle = open("open", why);
            if (handle == 0) return;
            s.start("hasEvents");
            boolean events = Wpd.hasEvents(handle);
            if (events) s.ok("hasEvents", "the camera's events are subscribed");
            else s.failed("hasEvents", "false: the camera refused the event subscription, no capture will be seen");
            deviceInfo();
            startVendorPath();
            String object = null;
            if (!events) s.skipped("shutter", "no events to wait for");
            else object = waitForShutter();
            if (object != null) listen();  // the maker's path goes on meanwhile
            finishVendorPath();
            if (object != null) {
                capture(object);
                if (s.options.cancel) cancel(object);
                if (s.options.concurrent) concurrent(object);
            }
            s.start("close");
            long closing = handle;
            Outcome<Boolean> closed = s.tetherCall(() -> {
                Wpd.close(closing);
                return true;
            }, error);
            if (!closed.trouble().isEmpty()) s.failed("close", closed.trouble());
            else s.ok("close", "");
        }

        private long open(String step, String detail) {
            s.start(step);
            Outcome<Long> opened = s.tetherCall(() -> Wpd.open(device), error);
            if (!opened.trouble().isEmpty()) {
                s.failed(step, opened.trouble());
                return 0;
            }
            if (opened.result == 0) {
                s.failed(step, failureText(error[0], "0 without an error text"));
                return 0;
            }
            s.ok(step, (detail.isEmpty() ? "" : detail + ", ") + shown(device));
            return opened.result;
        }

        private MtpData.Reply command(String step, long on, int operation, int[] parameters, boolean dataIn) {
            s.start(step);
            Outcome<byte[]> reply = s.tetherCall(() -> Wpd.command(on, operation, parameters, dataIn, null), error);
            if (!reply.trouble().isEmpty()) {
                s.failed(step, reply.trouble());
                return null;
            }
            if (reply.result == null) {
                s.failed(step, failureText(error[0], "null without an error text"));
                return null;
            }
            MtpData.Reply parsed = MtpData.reply(reply.result);
            if (parsed == null) s.failed(step, "a reply of " + reply.result.length + " bytes is too short");
            return parsed;
        }

        private void deviceInfo() {
            String step = "command GetDeviceInfo";
            MtpData.Reply reply = command(step, handle, 0x1001, new int[0], true);
            if (reply == null) return;
            if (reply.response != 0x2001) {
                s.failed(step, "response " + MtpData.hex(reply.response, 4) + ", " + reply.data.length
                        + " bytes of data (0x2001 is OK)");
                return;
            }
            MtpData.DeviceInfo info = MtpData.deviceInfo(reply.data);
            if (info == null) {
                s.failed(step, "response 0x2001, but the " + reply.data.length + " bytes of data are no DeviceInfo dataset");
                return;
            }
            s.ok(step, "response 0x2001, maker \"" + shown(info.manufacturer) + "\", model \"" + shown(info.model)
                    + "\", firmware \"" + shown(info.deviceVersion) + "\", serial \"" + shown(info.serialNumber) + "\"");
            s.note("operations: " + MtpData.codeList(info.operations));
            s.note("events: " + MtpData.codeList(info.events));
            List<String> paths = MtpData.vendorCapturePaths(info);
            s.note("vendor capture paths: " + (paths.isEmpty() ? "none" : String.join(", ", paths) + " (try --vendor with each)"));
        }

        private boolean setUp(String name, int operation, int[] parameters, boolean dataIn) {
            String step = "vendor " + s.options.vendor + " " + name;
            MtpData.Reply reply = command(step, handle, operation, parameters, dataIn);
            if (reply == null) return false;
            String detail = "response " + MtpData.hex(reply.response, 4);
            if (reply.response == 0x2001) s.ok(step, detail);
            else s.failed(step, detail + " (0x2001 is OK): the camera does not take this path");
            return reply.response == 0x2001;
        }

        private void startVendorPath() {
            switch (s.options.vendor) {
                case "canon" -> {
                    if (setUp("SetRemoteMode", 0x9114, new int[] {1}, false)
                            && setUp("SetEventMode", 0x9115, new int[] {1}, false)) {
                        pollOperation = 0x9116;
                        eos = true;
                    }
                }
                case "nikon" -> pollOperation = 0x90C7;
                case "sony" -> {
                    if (setUp("SDIOConnect 1", 0x9201, new int[] {1, 0, 0}, false)
                            && setUp("SDIOConnect 2", 0x9201, new int[] {2, 0, 0}, false)
                            && setUp("GetExtDeviceInfo", 0x9202, new int[] {0xC8}, true)
                            && setUp("SDIOConnect 3", 0x9201, new int[] {3, 0, 0}, false))
                        sonyEvents = 0;
                }
                default -> { }
            }
        }

        private void poll() {
            if (pollOperation == 0 || !pollFailure.isEmpty()) return;
            Outcome<byte[]> reply = s.tetherCall(() -> Wpd.command(handle, pollOperation, new int[0], true, null), error);
            ++polls;
            if (!reply.trouble().isEmpty()) {
                pollFailure = reply.trouble();
                return;
            }
            MtpData.Reply parsed = reply.result == null ? null : MtpData.reply(reply.result);
            if (parsed == null) {
                pollFailure = "poll " + polls + ": " + failureText(error[0], "no reply");
                return;
            }
            if (parsed.response != 0x2001) {
                pollFailure = "poll " + polls + ": response " + MtpData.hex(parsed.response, 4);
                return;
            }
            List<Long> events = eos ? MtpData.eosEvents(parsed.data) : MtpData.nikonEvents(parsed.data);
            if (events.isEmpty()) return;
            s.note("vendor events (poll " + polls + "): " + MtpData.tally(events));
            seen.addAll(events);
        }

        private void finishVendorPath() {
            String step = "vendor " + s.options.vendor;
            if (pollOperation != 0) {
                s.start(step + " GetEvent");
                String detail = polls + (polls == 1 ? " poll, " : " polls, ")
                        + (seen.isEmpty() ? "no events" : "events " + MtpData.tally(seen));
                if (pollFailure.isEmpty()) s.ok(step + " GetEvent", detail);
                else s.failed(step + " GetEvent", pollFailure + " (" + detail + ")");
            } else if (sonyEvents != null) {
                s.start(step + " events");
                if (sonyEvents > 0)
                    s.ok(step + " events", sonyEvents + (sonyEvents == 1 ? " vendor event" : " vendor events") + " 0xC201");
                else s.failed(step + " events", "no vendor event 0xC201 came");
            }
            pollOperation = 0;
        }

        private void noteEvent(String text) {
            s.note("event: " + shown(text));
            if (sonyEvents != null && text.startsWith("vendor\t49665")) ++sonyEvents;
        }

        /** The next event before the deadline, polling the maker's path meanwhile; null at the deadline. */
        private String nextEvent(long deadline) {
            for (long now = System.nanoTime(); now - deadline < 0; now = System.nanoTime()) {
                long left = TimeUnit.NANOSECONDS.toMillis(deadline - now) + 1;
                if (pollOperation != 0) left = Math.min(left, 250);
                int wait = (int) Math.min(left, Integer.MAX_VALUE);
                String text = Wpd.nextEvent(handle, wait);
                if (text != null) return text;
                poll();
            }
            return null;
        }

        private String waitForShutter() {
            s.note("Press the camera's shutter now (waiting up to " + s.options.shutterTimeoutSeconds + " s).");
            s.start("shutter");
            long start = System.nanoTime();
            long deadline = start + TimeUnit.SECONDS.toNanos(s.options.shutterTimeoutSeconds);
            for (String text; (text = nextEvent(deadline)) != null;) {
                if (text.startsWith("added\t")) {
                    String object = text.substring("added\t".length());
                    s.ok("shutter", "added " + shown(object) + " after " + seconds(System.nanoTime() - start));
                    return object;
                }
                if (text.equals("removed")) {
                    s.failed("shutter", "the camera went away (removed)");
                    return null;
                }
                noteEvent(text);
            }
            s.failed("shutter", "no capture within " + s.options.shutterTimeoutSeconds + " s");
            return null;
        }

        private void listen() {
            if (s.options.listenSeconds == 0) return;
            s.start("listen");
            long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(s.options.listenSeconds);
            int events = 0;
            for (String text; (text = nextEvent(deadline)) != null;) {
                ++events;
                noteEvent(text);
                if (text.equals("removed")) break;
            }
            s.ok("listen", events + (events == 1 ? " event" : " events") + " in the " + s.options.listenSeconds
                    + " s after the capture");
        }

        private byte[] download(String step, long on, String object, long[] took) {
            s.start(step);
            long start = System.nanoTime();
            Outcome<byte[]> file = s.tetherCall(() -> Wpd.download(on, object), error);
            took[0] = System.nanoTime() - start;
            if (!file.trouble().isEmpty()) {
                s.failed(step, file.trouble());
                return null;
            }
            if (file.result == null) s.failed(step, failureText(error[0], "null without an error text"));
            return file.result;
        }

        private void capture(String object) {
            s.start("objectName");
            Outcome<String> name = s.tetherCall(() -> Wpd.objectName(handle, object), error);
            String fileName = object;
            if (!name.trouble().isEmpty()) s.failed("objectName", name.trouble());
            else if (name.result != null) {
                fileName = name.result;
                s.ok("objectName", shown(name.result));
            } else s.failed("objectName", failureText(error[0], "null: the camera gives the object no name"));
            long[] took = {0};
            byte[] bytes = download("download", handle, object, took);
            if (bytes == null) return;
            Path saved = s.outFolder.resolve(Saved.safeName(fileName));
            String detail = bytes.length + " bytes in " + seconds(took[0]);
            String written = Saved.write(saved, bytes);
            if (written.isEmpty()) s.ok("download", detail + ", saved as " + saved);
            else s.failed("download", detail + ", but " + written);
            s.captured = bytes;
            getObject(object);
            s.develop(bytes, saved);
        }

        /** The object's MTP handle; -1, after the step's SKIPPED line, when it has none. */
        private long handleFor(String step, String object) {
            long mtpHandle = MtpData.objectHandle(object);
            if (mtpHandle < 0) s.skipped(step, "the object identifier " + shown(object) + " names no MTP object handle");
            return mtpHandle;
        }

        private void getObject(String object) {
            String step = "command GetObject";
            long mtpHandle = handleFor(step, object);
            if (mtpHandle < 0) return;
            long start = System.nanoTime();
            MtpData.Reply reply = command(step, handle, 0x1009, new int[] {(int) mtpHandle}, true);
            if (reply == null) return;
            if (reply.response != 0x2001) {
                s.failed(step, "response " + MtpData.hex(reply.response, 4) + " (0x2001 is OK)");
                return;
            }
            String difference = comparedWith(reply.data, s.captured);
            if (!difference.isEmpty()) s.failed(step, difference);
            else s.ok(step, reply.data.length + " bytes in " + seconds(System.nanoTime() - start) + ", the same as download");
        }

        private void cancel(String object) {
            String step = "cancel";
            long second = open("cancel open", "a second session");
            if (second == 0) return;
            s.start(step);
            Outcome<byte[]> downloaded = new Outcome<>();
            long[] ended = {0};
            String[] downloadError = {""};
            Thread downloader = new Thread(() -> {
                Outcome<byte[]> result = s.tetherCall(() -> Wpd.download(second, object), downloadError);
                downloaded.result = result.result;
                downloaded.thrown = result.thrown;
                ended[0] = System.nanoTime();
            }, "tavimero-check download");
            downloader.start();
            sleep(200);
            long closeStart = System.nanoTime();
            Outcome<Boolean> closed = s.tetherCall(() -> {
                Wpd.close(second);
                return true;
            }, error);
            long closeTook = System.nanoTime() - closeStart;
            try {
                downloader.join(10_000);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
            if (downloader.isAlive()) s.endWithStuckCall(step, "the download did not come back within 10 s of the close");
            String trouble = closed.trouble() + (closed.trouble().isEmpty() || downloaded.trouble().isEmpty() ? "" : "; ")
                    + downloaded.trouble();
            if (!trouble.isEmpty()) {
                s.failed(step, trouble);
                return;
            }
            // A small file may be down before the close: then nothing was cancelled.
            String when = ended[0] - closeStart < 0 ? ", the download had ended before it with "
                    : ", the download " + seconds(ended[0] - closeStart) + " after the close with ";
            String detail = "close came back in " + seconds(closeTook) + when + (downloaded.result != null
                    ? downloaded.result.length + " bytes" : "null: " + failureText(downloadError[0], "no error text"));
            if (closeTook > TimeUnit.SECONDS.toNanos(1)) s.failed(step, "close took too long: " + detail);
            else if (downloaded.result != null && !Arrays.equals(downloaded.result, s.captured))
                s.failed(step, "the download gave other bytes: " + detail);
            else s.ok(step, detail);
        }

        private void concurrent(String object) {
            String step = "concurrent";
            long mtpHandle = handleFor(step, object);
            if (mtpHandle < 0) return;
            s.start(step);
            long start = System.nanoTime();
            Outcome<byte[]> downloaded = new Outcome<>();
            String[] downloadError = {""};
            Thread first = new Thread(() -> {
                Outcome<byte[]> result = s.tetherCall(() -> Wpd.download(handle, object), downloadError);
                downloaded.result = result.result;
                downloaded.thrown = result.thrown;
            }, "tavimero-check download");
            first.start();
            Outcome<byte[]> commanded = s.tetherCall(
                    () -> Wpd.command(handle, 0x1009, new int[] {(int) mtpHandle}, true, null), error);
            try {
                first.join();
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
            long took = System.nanoTime() - start;
            String trouble = downloaded.trouble() + (downloaded.trouble().isEmpty() || commanded.trouble().isEmpty() ? "" : "; ")
                    + commanded.trouble();
            MtpData.Reply reply = commanded.result == null ? null : MtpData.reply(commanded.result);
            if (!trouble.isEmpty()) s.failed(step, trouble);
            else if (downloaded.result == null)
                s.failed(step, "download: " + failureText(downloadError[0], "null without an error text"));
            else if (reply == null) s.failed(step, "GetObject: " + failureText(error[0], "no reply"));
            else if (reply.response != 0x2001) s.failed(step, "GetObject: response " + MtpData.hex(reply.response, 4));
            else if (!comparedWith(downloaded.result, s.captured).isEmpty())
                s.failed(step, "download: " + comparedWith(downloaded.result, s.captured));
            else if (!comparedWith(reply.data, s.captured).isEmpty())
                s.failed(step, "GetObject: " + comparedWith(reply.data, s.captured));
            else s.ok(step, "a download and GetObject at once, both " + downloaded.result.length
                        + " bytes, the same as download, in " + seconds(took));
        }
    }

    private static void sleep(long millis) {
        try {
            Thread.sleep(millis);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    /** Empty when the bytes are the download's, else where the two differ. */
    static String comparedWith(byte[] bytes, byte[] download) {
        int difference = Arrays.mismatch(bytes, download);
        if (difference < 0) return "";
        return bytes.length + " bytes where download gave " + download.length + ", the first difference at byte " + difference;
    }

    // RawDecoder

    private void develop(byte[] bytes, Path saved) {
        start("decode");
        Outcome<int[]> decoded = call(() -> RawDecoder.decode(bytes, options.sizeLimit));
        int[] pixels = null;
        if (!decoded.trouble().isEmpty()) failed("decode", decoded.trouble());
        else if (decoded.result == null) failed("decode", "null: LibRaw cannot develop the file");
        else {
            pixels = decoded.result;
            savePicture("decode", pixels, Path.of(saved + ".preview.bmp"), true);
        }

        start("embeddedJpeg");
        Outcome<byte[]> jpeg = call(() -> RawDecoder.embeddedJpeg(bytes));
        if (!jpeg.trouble().isEmpty()) failed("embeddedJpeg", jpeg.trouble());
        else if (jpeg.result == null) failed("embeddedJpeg", "null: the file holds no JPEG preview that LibRaw finds");
        else {
            Path file = Path.of(saved + ".embedded.jpg");
            String written = Saved.write(file, jpeg.result);
            if (written.isEmpty()) ok("embeddedJpeg", jpeg.result.length + " bytes, saved as " + file);
            else failed("embeddedJpeg", jpeg.result.length + " bytes, but " + written);
        }

        start("whiteBalance");
        Outcome<float[]> colour = call(() -> RawDecoder.whiteBalance(bytes));
        if (!colour.trouble().isEmpty()) failed("whiteBalance", colour.trouble());
        else if (colour.result == null || colour.result.length != 12)
            failed("whiteBalance", "null: LibRaw reads no camera colour data");
        else ok("whiteBalance", "multipliers " + g(colour.result[0]) + " " + g(colour.result[1]) + " " + g(colour.result[2])
                    + " " + g(colour.result[3]));

        // A Java thread's default stack: the decode must fit in it. A stack overflow ends this
        // JVM here, and the first one reports the step failed.
        String small = "decode on a 1 MiB stack";
        start(small);
        Outcome<int[]> again = onThread(() -> RawDecoder.decode(bytes, options.sizeLimit), 1 << 20, null);
        if (!again.trouble().isEmpty()) failed(small, again.trouble());
        else if (again.result == null) failed(small, "null");
        else if (pixels != null && !Arrays.equals(pixels, again.result)) failed(small, "other pixels than decode");
        else ok(small, pixels != null ? "the same pixels as decode" : "a picture where decode gave none");
        developed = true;
    }

    /** As C's "%.4g". */
    static String g(float value) {
        String text = String.format(Locale.ROOT, "%.4g", value);
        if (text.contains("e")) {
            String[] parts = text.split("e");
            String mantissa = parts[0].contains(".") ? parts[0].replaceAll("0+$", "").replaceAll("\\.$", "") : parts[0];
            int exponent = Integer.parseInt(parts[1]);
            return mantissa + (exponent < 0 ? "e-" : "e+") + String.format(Locale.ROOT, "%02d", Math.abs(exponent));
        }
        return text.contains(".") ? text.replaceAll("0+$", "").replaceAll("\\.$", "") : text;
    }

    private void rawFile() {
        if (options.raw.isEmpty()) return;
        if (developed) {
            skipped("raw file", "the capture was developed");
            return;
        }
        Path file = Path.of(options.raw);
        byte[] bytes;
        try {
            bytes = Saved.readAll(file);
        } catch (IOException e) {
            failed("raw file", "cannot read " + file.toAbsolutePath() + ": " + e.getMessage());
            return;
        }
        develop(bytes, outFolder.resolve(file.getFileName().toString()));
    }

    private void savePicture(String step, int[] pixels, Path file, boolean fullSize) {
        byte[] bitmap = Bitmap.of(pixels);
        if (bitmap == null) {
            failed(step, "a malformed PixelArray of " + pixels.length + " entries");
            return;
        }
        String detail = pixels[0] + "x" + pixels[1]
                + (fullSize ? " of " + pixels[2] + "x" + pixels[3] : ", " + pixels[2] + " ms, rotation " + pixels[3]);
        String written = Saved.write(file, bitmap);
        if (written.isEmpty()) ok(step, detail + ", saved as " + file);
        else failed(step, detail + ", but " + written);
    }

    // WindowsNative

    private void picture(String step, String path, String suffix) {
        boolean wic = step.equals("wicDecode");
        if (path.isEmpty()) {
            skipped(step, wic ? "name an image with --image" : "name a video with --video");
            return;
        }
        start(step);
        Outcome<int[]> decoded;
        try {
            decoded = call(() -> wic ? WindowsNative.wicDecode(path, options.sizeLimit)
                    : WindowsNative.videoFrame(path, options.sizeLimit));
        } catch (NotHere e) {
            skipped(step, notHere());
            return;
        }
        if (!decoded.trouble().isEmpty()) failed(step, decoded.trouble());
        else if (decoded.result == null)
            failed(step, wic ? "null: no WIC decoder on this machine reads " + shown(path)
                    : "null: Media Foundation on this machine gives no frame of " + shown(path));
        else savePicture(step, decoded.result, outFolder.resolve(Path.of(path).getFileName() + suffix), wic);
    }

    private void darkTitleBar() {
        String step = "darkTitleBar";
        start(step);
        try {
            // The JVM's windows have handles of the toolkit's alone: the call is made on none,
            // which Windows refuses quietly, so that its binding and its JNI use are seen.
            Outcome<Boolean> call = call(() -> {
                WindowsNative.darkTitleBar(0);
                return true;
            });
            if (!call.trouble().isEmpty()) failed(step, call.trouble());
            else ok(step, "on no window (0): bound, and back");
        } catch (NotHere e) {
            skipped(step, notHere());
        }
    }

    private void pickFolder() {
        String step = "pickFolder";
        if (!options.pick) {
            skipped(step, "--pick shows the folder dialog");
            return;
        }
        start(step);
        note("Choose a folder in the dialog.");
        try {
            Outcome<String> picked = call(() -> WindowsNative.pickFolder(0));
            if (!picked.trouble().isEmpty()) failed(step, picked.trouble());
            else if (picked.result != null) ok(step, shown(picked.result));
            else failed(step, "null: the dialog was cancelled or could not be shown");
        } catch (NotHere e) {
            skipped(step, notHere());
        }
    }

    private void keepAwake() {
        for (boolean on : new boolean[] {true, false}) {
            String step = on ? "keepAwake on" : "keepAwake off";
            start(step);
            try {
                Outcome<Boolean> held = call(() -> WindowsNative.keepAwake(on));
                if (!held.trouble().isEmpty()) failed(step, held.trouble());
                else if (held.result) ok(step, "");
                else failed(step, "false: no power request could be made, or the system refused it");
            } catch (NotHere e) {
                skipped(step, notHere());
            }
        }
    }
}
