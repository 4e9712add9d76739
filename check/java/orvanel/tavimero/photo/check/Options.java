package orvanel.tavimero.photo.check;

import java.util.ArrayList;
import java.util.List;

/** The twin's command line: the exe's options, and the folder of the library. */
final class Options {
    String lib = "";
    String device = "";
    int shutterTimeoutSeconds = 60;
    int listenSeconds = 10;
    int callTimeoutSeconds = 120;
    String vendor = "";
    String image = "";
    String video = "";
    String raw = "";
    String out = ".";
    int sizeLimit = 1600;
    boolean noCamera;
    boolean cancel;
    boolean concurrent;
    boolean pick;
    boolean help;
    /** Set in the JVM that makes the calls, which the first one starts. */
    boolean worker;

    static final String USAGE =
            "tavimero-check.jar: runs the exports of tavimeroraw through the application's own Java declarations\n"
            + "in this JVM, one line a step; a warning of -Xcheck:jni fails the step that caused it.\n"
            + "\n"
            + "  java -Xcheck:jni -jar tavimero-check.jar --lib FOLDER [the options of tavimero-check.exe]\n"
            + "\n"
            + "  --lib              the folder that holds tavimeroraw.dll (libtavimeroraw.so on Linux)\n"
            + "  --device, --shutter-timeout, --listen, --vendor, --image, --video, --raw, --out, --size, --call-timeout,\n"
            + "  --no-camera, --cancel, --concurrent, --pick: as for tavimero-check.exe (its --help)\n"
            + "\n"
            + "The exit status is 0 when every step passed, 1 when one failed, 2 for a bad command line.\n";

    /** The options, or the text that says what is wrong with them. */
    static Options parse(List<String> arguments, StringBuilder error) {
        Options options = new Options();
        for (int i = 0; i < arguments.size(); ++i) {
            String name = arguments.get(i);
            switch (name) {
                case "--help", "-h" -> { options.help = true; continue; }
                case "--no-camera" -> { options.noCamera = true; continue; }
                case "--cancel" -> { options.cancel = true; continue; }
                case "--concurrent" -> { options.concurrent = true; continue; }
                case "--pick" -> { options.pick = true; continue; }
                case "--worker" -> { options.worker = true; continue; }
                default -> { }
            }
            if (i + 1 == arguments.size()) {
                error.append(name.startsWith("--") ? name + " needs a value" : "unknown argument " + name);
                return null;
            }
            String value = arguments.get(++i);
            switch (name) {
                case "--lib" -> options.lib = value;
                case "--device" -> options.device = value;
                case "--image" -> options.image = value;
                case "--video" -> options.video = value;
                case "--raw" -> options.raw = value;
                case "--out" -> options.out = value;
                case "--vendor" -> {
                    if (!List.of("canon", "nikon", "sony").contains(value)) {
                        error.append("--vendor takes canon, nikon or sony");
                        return null;
                    }
                    options.vendor = value;
                }
                case "--shutter-timeout" -> {
                    options.shutterTimeoutSeconds = number(value, 1, 3600);
                    if (options.shutterTimeoutSeconds < 0) {
                        error.append("--shutter-timeout takes 1 to 3600 seconds");
                        return null;
                    }
                }
                case "--call-timeout" -> {
                    options.callTimeoutSeconds = number(value, 1, 3600);
                    if (options.callTimeoutSeconds < 0) {
                        error.append("--call-timeout takes 1 to 3600 seconds");
                        return null;
                    }
                }
                case "--listen" -> {
                    options.listenSeconds = number(value, 0, 3600);
                    if (options.listenSeconds < 0) {
                        error.append("--listen takes 0 to 3600 seconds");
                        return null;
                    }
                }
                case "--size" -> {
                    options.sizeLimit = number(value, 1, 100000);
                    if (options.sizeLimit < 0) {
                        error.append("--size takes 1 to 100000 pixels");
                        return null;
                    }
                }
                default -> {
                    error.append("unknown argument ").append(name);
                    return null;
                }
            }
            if (value.isEmpty()) {
                error.append(name).append(" needs a value");
                return null;
            }
        }
        if (!options.help && options.lib.isEmpty()) {
            error.append("--lib names the folder of the library");
            return null;
        }
        return options;
    }

    /** The value, or -1 when it is no number in the range. */
    private static int number(String text, int lowest, int highest) {
        if (text.isEmpty() || text.length() > 9 || !text.chars().allMatch(c -> c >= '0' && c <= '9')) return -1;
        int value = Integer.parseInt(text);
        return value < lowest || value > highest ? -1 : value;
    }

    /** The arguments again, for the JVM that makes the calls. */
    List<String> asArguments() {
        List<String> all = new ArrayList<>(List.of("--worker", "--lib", lib, "--shutter-timeout",
                String.valueOf(shutterTimeoutSeconds), "--listen", String.valueOf(listenSeconds), "--call-timeout",
                String.valueOf(callTimeoutSeconds), "--out", out,
                "--size", String.valueOf(sizeLimit)));
        String[][] named = {{"--device", device}, {"--vendor", vendor}, {"--image", image}, {"--video", video},
            {"--raw", raw}};
        for (String[] pair : named)
            if (!pair[1].isEmpty()) all.addAll(List.of(pair[0], pair[1]));
        if (noCamera) all.add("--no-camera");
        if (cancel) all.add("--cancel");
        if (concurrent) all.add("--concurrent");
        if (pick) all.add("--pick");
        return all;
    }
}
