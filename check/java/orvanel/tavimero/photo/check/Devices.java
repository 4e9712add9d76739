package orvanel.tavimero.photo.check;

import java.util.List;
import java.util.Locale;

/** The kind of each listed device and the one that the check opens, as the exe chooses it. */
final class Devices {
    private Devices() {}

    private static final String[] KINDS = {
        "generic", "camera", "media player", "phone", "video", "personal information manager", "audio recorder"};

    private static String field(String description, int index) {
        String[] fields = description.split("\t", -1);
        return index < fields.length ? fields[index] : "";
    }

    static String kind(String description) {
        String type = field(description, 0);
        if (type.isEmpty() || !type.chars().allMatch(c -> c >= '0' && c <= '9')) return "type " + type;
        return type.length() == 1 && type.charAt(0) - '0' < KINDS.length ? KINDS[type.charAt(0) - '0'] : "type " + type;
    }

    /** "type 1, protocol "MTP: 1.00", manufacturer ..., name ...": the friendly name keeps its tabs. */
    static String described(String description) {
        String[] names = {"protocol", "manufacturer", "model", "name"};
        String[] fields = description.split("\t", 5);
        StringBuilder text = new StringBuilder("type ").append(Steps.shown(fields[0]));
        for (int i = 1; i < fields.length; ++i)
            text.append(", ").append(names[i - 1]).append(" \"").append(Steps.shown(fields[i])).append('"');
        return text.toString();
    }

    private static boolean speaksMtpOrPtp(String description) {
        String protocol = field(description, 1).toUpperCase(Locale.ROOT);
        return protocol.startsWith("MTP") || protocol.startsWith("PTP");
    }

    /** The device to open, and in `why[0]` why it is the one; null when there is none. */
    static String chosen(String named, List<String> devices, List<String> descriptions, String[] why) {
        if (named.isEmpty()) {
            if (devices.isEmpty()) return null;
            for (int pass = 0; pass < 2; ++pass)
                for (int i = 0; i < descriptions.size(); ++i) {
                    String description = descriptions.get(i);
                    if (description == null) continue;
                    boolean camera = kind(description).equals("camera");
                    if (pass == 0 ? camera : speaksMtpOrPtp(description)) {
                        why[0] = "device " + (i + 1) + (pass == 0 ? ", the first camera" : ", the first MTP or PTP device");
                        return devices.get(i);
                    }
                }
            why[0] = "device 1: none says camera, MTP or PTP";
            return devices.get(0);
        }
        if (named.length() <= 9 && named.chars().allMatch(c -> c >= '0' && c <= '9')) {
            int index = Integer.parseInt(named);
            if (index < 1 || index > devices.size()) return null;
            why[0] = "device " + index + ", named";
            return devices.get(index - 1);
        }
        why[0] = "named";
        return named;
    }
}
