package orvanel.tavimero.photo.platform;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;

import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import org.junit.jupiter.api.Test;

/** Runs in a JVM of its own, so that these are the first decodes of the process. */
class FirstCallRaceTest {
    @Test
    void firstCallsOnTwoThreadsGiveIdenticalPixels() throws Exception {
        byte[] file = Fixtures.generated("small-grbg.dng");
        CyclicBarrier start = new CyclicBarrier(2);
        ExecutorService threads = Executors.newFixedThreadPool(2);
        try {
            Future<int[]> first = threads.submit(() -> {
                start.await();
                return RawDecoder.decode(file, 0);
            });
            Future<int[]> second = threads.submit(() -> {
                start.await();
                return RawDecoder.decode(file, 0);
            });
            int[] a = first.get();
            assertNotNull(a);
            assertArrayEquals(a, second.get());
        } finally {
            threads.shutdownNow();
        }
    }
}
