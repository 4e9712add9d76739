package orvanel.tavimero.photo.check;

import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/** What the check reads out of MTP replies, as the exe's mtp_dataset.h does; little-endian. */
final class MtpData {
    private MtpData() {}

    static final class Reply {
        long response;
        final List<Long> parameters = new ArrayList<>();
        byte[] data = new byte[0];
    }

    static final class DeviceInfo {
        final List<Integer> operations = new ArrayList<>();
        final List<Integer> events = new ArrayList<>();
        String manufacturer = "";
        String model = "";
        String deviceVersion = "";
        String serialNumber = "";
    }

    /** Reads fields one after another; once one runs past the end, every later read fails. */
    private static final class Reader {
        private final byte[] data;
        private int at;
        boolean ok = true;

        Reader(byte[] data, int from) {
            this.data = data;
            this.at = from;
        }

        long unsignedOf(int bytes) {
            if (!ok || data.length - at < bytes) {
                ok = false;
                return 0;
            }
            long value = 0;
            for (int i = 0; i < bytes; ++i) value |= (long) (data[at + i] & 0xFF) << (8 * i);
            at += bytes;
            return value;
        }

        String string() {
            long units = unsignedOf(1);
            StringBuilder text = new StringBuilder();
            for (long i = 0; i < units && ok; ++i) text.append((char) unsignedOf(2));
            if (text.length() > 0 && text.charAt(text.length() - 1) == 0) text.setLength(text.length() - 1);
            return text.toString();
        }

        List<Integer> codes(List<Integer> into) {
            long count = unsignedOf(4);
            if (!ok || (data.length - at) / 2 < count) {
                ok = false;
                return into;
            }
            for (long i = 0; i < count; ++i) into.add((int) unsignedOf(2));
            return into;
        }
    }

    static Reply reply(byte[] bytes) {
        Reader reader = new Reader(bytes, 0);
        Reply reply = new Reply();
        reply.response = reader.unsignedOf(4);
        long count = reader.unsignedOf(4);
        if (!reader.ok || (bytes.length - 8) / 4 < count) return null;
        for (long i = 0; i < count; ++i) reply.parameters.add(reader.unsignedOf(4));
        int start = 8 + (int) count * 4;
        reply.data = java.util.Arrays.copyOfRange(bytes, start, bytes.length);
        return reply;
    }

    static DeviceInfo deviceInfo(byte[] data) {
        Reader reader = new Reader(data, 0);
        DeviceInfo info = new DeviceInfo();
        reader.unsignedOf(2);
        reader.unsignedOf(4);
        reader.unsignedOf(2);
        reader.string();
        reader.unsignedOf(2);
        reader.codes(info.operations);
        reader.codes(info.events);
        reader.codes(new ArrayList<>());
        reader.codes(new ArrayList<>());
        reader.codes(new ArrayList<>());
        info.manufacturer = reader.string();
        info.model = reader.string();
        info.deviceVersion = reader.string();
        info.serialNumber = reader.string();
        return reader.ok ? info : null;
    }

    static List<String> vendorCapturePaths(DeviceInfo info) {
        List<String> paths = new ArrayList<>();
        if (info.operations.containsAll(List.of(0x9114, 0x9115, 0x9116))) paths.add("canon");
        if (info.operations.contains(0x90C7)) paths.add("nikon");
        if (info.operations.contains(0x9201) || info.events.contains(0xC201)) paths.add("sony");
        return paths;
    }

    static String hex(long value, int digits) {
        return String.format("0x%0" + digits + "X", value);
    }

    static String codeList(List<Integer> codes) {
        if (codes.isEmpty()) return "none";
        List<String> texts = new ArrayList<>();
        for (int code : codes) texts.add(hex(code, 4));
        return String.join(" ", texts);
    }

    static List<Long> eosEvents(byte[] data) {
        List<Long> events = new ArrayList<>();
        for (int at = 0; data.length - at >= 8;) {
            Reader record = new Reader(data, at);
            long size = record.unsignedOf(4);
            long type = record.unsignedOf(4);
            if (size == 8 && type == 0) break;
            if (size < 8 || size > data.length - at) break;
            events.add(type);
            at += (int) size;
        }
        return events;
    }

    static List<Long> nikonEvents(byte[] data) {
        Reader reader = new Reader(data, 0);
        long count = reader.unsignedOf(2);
        List<Long> events = new ArrayList<>();
        for (long i = 0; i < count; ++i) {
            long code = reader.unsignedOf(2);
            reader.unsignedOf(4);
            if (!reader.ok) break;
            events.add(code);
        }
        return events;
    }

    /** "0xC189 x3, 0xC181": each code once, in the order first seen, with its count. */
    static String tally(List<Long> events) {
        Map<Long, Integer> counts = new LinkedHashMap<>();
        for (long event : events) counts.merge(event, 1, Integer::sum);
        List<String> texts = new ArrayList<>();
        counts.forEach((event, count) -> texts.add(hex(event, 4) + (count == 1 ? "" : " x" + count)));
        return String.join(", ", texts);
    }

    /** The MTP object handle in the class driver's identifier "o" and hexadecimal; -1 for none. */
    static long objectHandle(String objectId) {
        if (objectId.length() < 2 || objectId.length() > 9 || objectId.charAt(0) != 'o') return -1;
        long handle = 0;
        for (char unit : objectId.substring(1).toCharArray()) {
            int digit = unit < 0x80 ? Character.digit(unit, 16) : -1;
            if (digit < 0) return -1;
            handle = handle << 4 | digit;
        }
        return handle;
    }
}
