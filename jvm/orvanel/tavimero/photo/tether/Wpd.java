package orvanel.tavimero.photo.tether;

/**
 * Camera tethering over Windows Portable Devices (WPD) and MTP, through the native library
 * {@code tavimeroraw.dll}, which the class loads when it is first used. Windows only: the
 * Linux library has none of these methods, and calling one there throws
 * {@link UnsatisfiedLinkError}.
 *
 * <h2>The road of a capture</h2>
 * {@link #deviceIds()} lists the devices and {@link #describe(String)} tells cameras from
 * phones; {@link #open(String)} opens a session on one. A thread waits in
 * {@link #nextEvent(long, int)}; when the camera takes a picture it receives
 * {@code "added\t<object id>"}, asks {@link #objectName(long, String)} for the file name and
 * {@link #download(long, String)} for the bytes, and hands these to
 * {@link orvanel.tavimero.photo.platform.RawDecoder}. {@link #close(long)} ends the session.
 *
 * <h2>Threads</h2>
 * Every method may be called from any thread at any time, with no lock of the library's
 * between them: sessions, downloads, commands and waits run side by side, also on one
 * session. The calls that use COM join the calling thread to the process's multithreaded
 * apartment for their own duration only, and work from a thread that is in a
 * single-threaded apartment of its own (a Swing or JavaFX thread that uses COM) as well.
 * Calls block the calling thread until the device answers; keep them off the event
 * dispatch thread.
 *
 * <h2>Session handles</h2>
 * A handle from {@link #open(String)} is live until {@link #close(long)} on it begins. Any
 * other value (0, a value never issued, a closed session's, a forged one, one whose close
 * is under way) is checked and refused: the call gives its failure result, and
 * {@link #lastError()} then returns the call's name with {@code 0x80070006} (E_HANDLE), for
 * example {@code "download (0x80070006)"}. {@code close} may overlap any call on the same
 * handle: threads waiting in {@link #nextEvent(long, int)} wake and get null, what calls in
 * progress have pending on the device is cancelled (they fail with their step and
 * {@code 0x800704C7}, ERROR_CANCELLED), other calls in progress return their result or their
 * failure, and {@code close} itself never hangs. Forget the handle once {@code close} has
 * returned.
 *
 * <h2>Failures and the error text</h2>
 * A failed call returns null (0 from {@link #open(String)}, false from
 * {@link #hasEvents(long)}) and leaves an error text {@code "Step (0x8XXXXXXX)"}: the step
 * that failed and its HRESULT in eight upper-case hexadecimal digits, which
 * {@link #lastError()} returns. The text belongs to the operating-system thread that ran the
 * native call: a platform thread's own, but for a virtual thread the carrier that it was
 * mounted on then. A virtual thread can be unmounted and continue on another carrier between
 * the failed call and {@code lastError()}, and then reads that carrier's text (another
 * thread's failure) or null; make the calls whose error text matters on a platform thread.
 * A success never clears it, so read it right after the failed call; a few null results are
 * not failures and leave it alone (each method says which). Common codes: 0x80004003
 * (E_POINTER) for a null argument, 0x80070006 (E_HANDLE) for a handle that is not a live
 * session, 0x8007000E (E_OUTOFMEMORY) under the call's name when memory ran out, and
 * 0x80070216 (ERROR_ARITHMETIC_OVERFLOW) for a result of 2^31 bytes or more, which no Java
 * array holds. When the JVM itself cannot make a result, the call returns null with the
 * JVM's {@link OutOfMemoryError} pending.
 */
public final class Wpd {
    static {
        System.loadLibrary("tavimeroraw");
    }

    private Wpd() {}

    /**
     * Opens a tethering session on a device, as the client "Tavimero Photo" 1.0, and
     * subscribes to its events. A device that refuses read-write access is opened for
     * reading only. Each call opens a connection of its own, also for a device that is
     * open already.
     *
     * @param deviceId a device identifier from {@link #deviceIds()}, not null
     * @return the session's handle, never 0, to pass to the other calls until
     *     {@link #close(long)}; 0 when the device cannot be opened, with
     *     {@code "Open (0x...)"} for {@link #lastError()}, or {@code "open (0x80004003)"} for
     *     a null identifier
     */
    public static native long open(String deviceId);

    /**
     * Ends a session: unsubscribes its events, cancels what other calls on the session have
     * pending on the device (WPD cancels the whole connection's operations; those calls fail
     * with their step and {@code 0x800704C7}, ERROR_CANCELLED), closes the device connection
     * and frees the session. Events still waiting are dropped. Closing the connection is a
     * round trip to the driver: it runs here, or, while {@code download}, {@code objectName}
     * or {@code command} calls are still inside, on the thread of the last of them to leave,
     * never on a thread in {@link #nextEvent(long, int)} or {@link #hasEvents(long)}. It may
     * overlap any other call on the same handle (see the class description) and never hangs;
     * once it has begun the handle is dead.
     *
     * @param handle the session's handle; any other value is refused with
     *     {@code "close (0x80070006)"} for {@link #lastError()} and changes nothing
     */
    public static native void close(long handle);

    /**
     * The most recent tethering failure of the operating-system thread that runs this call.
     * Each has its own; a success does not clear it. On a platform thread that is the
     * calling thread's own failure. A virtual thread reads its carrier's: it may have moved
     * to another carrier since its failed call (the JVM may unmount it at any blocking point
     * in between), and then sees another thread's failure or null, so read the text of a
     * failure that matters on a platform thread.
     *
     * @return {@code "Step (0x8XXXXXXX)"}, for example {@code "GetStream (0x80070005)"}
     *     ({@code "out of memory (0x8007000E)"} when not even the text could be kept), or null
     *     when no tethering call on this operating-system thread has failed yet
     */
    public static native String lastError();

    /**
     * The devices that Windows knows now, after refreshing its list: cameras, phones and
     * players connected over MTP or PTP, and other portable devices.
     *
     * @return the device identifiers (Plug and Play identifiers, for {@link #open(String)}
     *     and {@link #describe(String)}); an empty array when there is none; null when the
     *     device manager cannot be reached, with {@code "PortableDeviceManager (0x...)"} or
     *     {@code "GetDevices (0x...)"} for {@link #lastError()}
     */
    public static native String[] deviceIds();

    /**
     * Describes a device through a short connection of its own; it touches no session,
     * so it may be called while the device is open.
     *
     * @param deviceId a device identifier from {@link #deviceIds()}, not null
     * @return {@code "type\tprotocol\tmanufacturer\tmodel\tfriendly name"}: the WPD device
     *     type as a decimal number (0 when missing; 1 is a camera), then four texts as the
     *     device gives them, empty when missing and not escaped (a tab inside one makes more
     *     fields); null when the device cannot be opened ({@code "Open (0x...)"}), gives no
     *     properties ({@code "no device properties"}) or the identifier is null
     *     ({@code "describe (0x80004003)"})
     */
    public static native String describe(String deviceId);

    /**
     * The file name of an object on the session's device: its original file name, else
     * its object name, unchanged (not cleaned of characters that Windows forbids in file
     * names).
     *
     * @param handle a live session's handle
     * @param objectId the object's identifier, as an {@code "added"} event carries it, not
     *     null
     * @return the name; null when the device gives neither name (no error text is
     *     recorded then), when a step fails ({@code "Content"}, {@code "Properties"},
     *     {@code "keys"} or {@code "GetValues"} with the HRESULT) or when the handle is not
     *     a live session
     */
    public static native String objectName(long handle, String objectId);

    /**
     * The whole contents of an object on the session's device, read in the device's
     * optimal transfer size (256 KiB when it names none). The object's size
     * (WPD_OBJECT_SIZE) is asked for first, so that an object too large for an array is
     * refused before any of it is transferred, and the contents are held to it. The pieces
     * are held in native memory and then copied into the array, so for a while the object
     * takes twice its size.
     *
     * @param handle a live session's handle
     * @param objectId the object's identifier, not null
     * @return the object's bytes (an empty array for an empty object; more than the
     *     announced size when the device delivers more); null when a step fails
     *     ({@code "Content"}, {@code "Properties"}, {@code "keys"}, {@code "GetValues"},
     *     {@code "Transfer"}, {@code "GetStream"}, or {@code "Read"} part-way, when nothing
     *     read so far is returned), when the object has 2^31 bytes or more
     *     ({@code "download (0x80070216)"}, before any transfer when the device announces
     *     the size), when the contents end before the announced size
     *     ({@code "Read (0x80070026)"}, ERROR_HANDLE_EOF: the object came short) or when the
     *     handle is not a live session
     */
    public static native byte[] download(long handle, String objectId);

    /**
     * Whether the session receives the device's events at all: false when the device
     * refused the subscription, so that {@link #nextEvent(long, int)} can only time out. It
     * does not say whether an event is waiting.
     *
     * @param handle a live session's handle
     * @return true when the event subscription is in force; false when it is not, or when
     *     the handle is not a live session ({@code "hasEvents (0x80070006)"})
     */
    public static native boolean hasEvents(long handle);

    /**
     * Takes the oldest of the session's waiting device events, waiting for one up to the
     * timeout. Several threads may wait on one session: each event goes to exactly one of
     * them, in the order the events came. At most 512 events wait; when more come
     * unread, the oldest are dropped.
     *
     * @param handle a live session's handle
     * @param timeoutMs how long to wait, in milliseconds; 0 or below does not wait
     * @return the event text: {@code "added\t<object id>"} for a new object (a capture),
     *     {@code "removed"} when the device went away, {@code "vendor\t<code>"} followed by
     *     {@code "\t<value>"} per event parameter (or {@code "\tkeys"} and the parameters'
     *     keys when none could be read) for an MTP vendor event, {@code "other\t{GUID}"} for
     *     any other event; null after the timeout (no error text then), when the session is
     *     closed while waiting, or when the handle is not a live session
     *     ({@code "nextEvent (0x80070006)"})
     */
    public static native String nextEvent(long handle, int timeoutMs);

    /**
     * Sends one MTP operation to the session's device, with an optional data phase, and
     * returns its response. Operation codes, parameters and responses pass through
     * unchanged; an MTP error response is a result, not a failure. Data moves in pieces of
     * the device's optimal transfer size (256 KiB when it names none): a read goes on
     * through short pieces until the total that the device announced is in, the device
     * reads nothing, a read fails or three reads in a row bring nothing; of a total of
     * 0xFFFFFFFF (unknown) the first piece shorter than asked is the last. Once the operation has gone out, the data phase is
     * always ended, also when the call fails, so the device's one MTP transaction is never
     * left open. An MTP device runs one transaction at a time, so do not overlap calls of
     * {@code command} with a data phase on one session: the device may refuse an operation
     * while another's data phase is open.
     *
     * @param handle a live session's handle
     * @param operationCode the MTP operation code
     * @param params the operation's parameters, in order; not null, may be empty
     * @param dataIn true when the operation has a data phase from the device (ignored when
     *     {@code dataOut} is not null)
     * @param dataOut the bytes of a data phase towards the device, or null for none
     * @return the reply, little-endian 32-bit numbers: the MTP response code, the number N
     *     of response parameters, the N parameters, then the bytes received in the data
     *     phase (their count is the array's length less 8 + 4 N); null when a step fails
     *     ({@code "SendCommand"}, {@code "WriteData"}, {@code "EndDataTransfer"} and the
     *     other steps, with the HRESULT; {@code "WriteData (0x8007001D)"} when the device
     *     takes nothing of a piece), when the reply would have 2^31 bytes or more
     *     ({@code "command (0x80070216)"}), when {@code params} is null or the handle is not
     *     a live session. A read that fails part-way still ends the data phase and returns
     *     what arrived, with {@code "ReadData (0x...)"} left for {@link #lastError()}.
     */
    public static native byte[] command(long handle, int operationCode, int[] params, boolean dataIn, byte[] dataOut);
}
