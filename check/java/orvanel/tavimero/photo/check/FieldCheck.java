package orvanel.tavimero.photo.check;

import java.io.BufferedReader;
import java.io.File;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.PrintStream;
import java.lang.management.ManagementFactory;
import java.net.URISyntaxException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * The field check's Java twin: the steps of tavimero-check.exe, in the same lines, made
 * through the application's own Java declarations in a real JVM. The JVM that the user starts
 * runs the steps in a second JVM of the same installation, started with -Xcheck:jni and the
 * library's folder as java.library.path, and reads what that JVM prints: a JNI warning of
 * -Xcheck:jni goes to its standard output between the step's start and its line, and so
 * fails that step. A JVM that ends in the middle of a step (a fatal JNI error, a crash) fails
 * the step too.
 */
public final class FieldCheck {
    private FieldCheck() {}

    /** What the worker prints before a step's calls, and before each step's line. */
    static final String STEP_START = "\u0001start ";
    static final String STEP_LINE = "\u0001line ";

    public static void main(String[] arguments) throws Exception {
        StringBuilder error = new StringBuilder();
        Options options = Options.parse(Arrays.asList(arguments), error);
        if (options == null) {
            System.err.print("tavimero-check.jar: " + error + "\n\n" + Options.USAGE);
            System.exit(2);
        }
        if (options.help) {
            System.out.print(Options.USAGE);
            return;
        }
        if (options.worker) {
            new Steps(options).run();
            return;
        }
        System.exit(relay(options));
    }

    private static int relay(Options options) throws IOException, InterruptedException {
        PrintStream out = new PrintStream(System.out, true, StandardCharsets.UTF_8);
        Relay relay = new Relay(out);
        relay.note("tavimero-check.jar " + version());
        Process worker;
        try {
            worker = new ProcessBuilder(workerCommand(options)).redirectErrorStream(true).start();
        } catch (IOException e) {
            relay.failed("java", "cannot start a second JVM: " + e.getMessage());
            return relay.finish();
        }
        worker.getOutputStream().close();
        try (BufferedReader lines = new BufferedReader(
                new InputStreamReader(worker.getInputStream(), StandardCharsets.UTF_8))) {
            for (String line; (line = lines.readLine()) != null;) relay.take(line);
        }
        int status = worker.waitFor();
        relay.ended(status);
        return relay.finish();
    }

    static String version() {
        String version = FieldCheck.class.getPackage().getImplementationVersion();
        return version == null ? "(unversioned)" : version;
    }

    /** This jar, or the folder of the classes when run from one. */
    static Path ownCode() {
        try {
            return Path.of(FieldCheck.class.getProtectionDomain().getCodeSource().getLocation().toURI());
        } catch (URISyntaxException e) {
            throw new IllegalStateException(e);
        }
    }

    private static List<String> workerCommand(Options options) {
        String java = ProcessHandle.current().info().command()
                .orElse(Path.of(System.getProperty("java.home"), "bin", "java").toString());
        List<String> command = new ArrayList<>(List.of(java));
        // The user's heap and other settings hold for the JVM that makes the calls too.
        for (String argument : ManagementFactory.getRuntimeMXBean().getInputArguments())
            if (!argument.startsWith("-Djava.library.path=") && !argument.equals("-Xcheck:jni")) command.add(argument);
        command.addAll(List.of("-Xcheck:jni", "-Djava.library.path=" + new File(options.lib).getAbsolutePath(),
                "-Dstdout.encoding=UTF-8", "-cp", ownCode().toString(), FieldCheck.class.getName()));
        command.addAll(options.asArguments());
        return command;
    }

    /** The worker's output as the user's lines, with the warnings put to their steps. */
    static final class Relay {
        private final PrintStream out;
        private String step = "";
        private final List<String> warnings = new ArrayList<>();
        private boolean inWarning;
        private int steps;
        private int failures;
        private String lastUnknown = "";

        Relay(PrintStream out) {
            this.out = out;
        }

        void note(String text) {
            out.println(text);
        }

        void failed(String name, String text) {
            ++steps;
            ++failures;
            out.println(name + ": FAILED: " + text);
        }

        void take(String line) {
            if (line.startsWith(STEP_START)) {
                step = line.substring(STEP_START.length());
                warnings.clear();
                inWarning = false;
                return;
            }
            if (line.startsWith(STEP_LINE)) {
                stepLine(line.substring(STEP_LINE.length()));
                return;
            }
            // "WARNING in native method: ..." and "WARNING: JNI local refs: ...", each followed
            // by the thread's Java stack.
            if (line.startsWith("WARNING in native method:") || line.startsWith("WARNING: JNI")) {
                warnings.add(line.startsWith("WARNING in native method: ")
                        ? line.substring("WARNING in native method: ".length())
                        : line.substring("WARNING: ".length()));
                inWarning = true;
                return;
            }
            if (inWarning && (line.startsWith("\tat ") || line.startsWith("\t- ") || line.isBlank())) return;
            inWarning = false;
            if (line.startsWith("FATAL ERROR in native method:")) warnings.add(line);
            lastUnknown = line;
            out.println(line);  // LibRaw's report of damaged data, the JVM's own messages
        }

        private void stepLine(String line) {
            int colon = line.indexOf(": ");
            String name = colon < 0 ? line : line.substring(0, colon);
            String rest = colon < 0 ? "" : line.substring(colon + 2);
            if (!warnings.isEmpty()) {
                String warned = "JNI warning: " + warnings.get(0)
                        + (warnings.size() > 1 ? " (and " + (warnings.size() - 1) + " more)" : "");
                warnings.clear();
                if (rest.startsWith("FAILED: ")) line = line + "; " + warned;
                else line = name + ": FAILED: " + warned + (rest.startsWith("OK") ? "; the step was " + rest : "");
                rest = "FAILED: ";
            }
            if (rest.startsWith("OK")) ++steps;
            if (rest.startsWith("FAILED: ")) {
                ++steps;
                ++failures;
            }
            out.println(line);
            step = "";
        }

        /** The worker has ended: a step that was under way failed with it. */
        void ended(int status) {
            if (status == 0) {
                if (!warnings.isEmpty()) failed(step.isEmpty() ? "java" : step, "JNI warning: " + warnings.get(0));
                return;
            }
            String why = "the JVM ended with status " + status + (lastUnknown.isEmpty() ? "" : ": " + lastUnknown);
            if (!warnings.isEmpty()) why += "; " + warnings.get(0);
            failed(step.isEmpty() ? "java" : step, why);
        }

        int finish() {
            out.println(steps + (steps == 1 ? " step, " : " steps, ") + failures + " failed");
            return failures == 0 ? 0 : 1;
        }
    }
}
