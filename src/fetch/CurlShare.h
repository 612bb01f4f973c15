#pragma once

typedef void CURLSH;

// What every libcurl handle of the process shares: the DNS cache and TLS sessions. Not idle
// connections: those stay with the multi handle that ran the fetch (a thread's own, or the run's
// transfer loop), whose later fetches reuse them. Never cookies: each fetch starts without any. Made once, after
// libcurl's global set-up, and left alive to the end of the process (workers may still be fetching then).
class CurlShare
{
public:
    // libcurl set up for the process; the share, or null when libcurl could not make one (each
    // handle then keeps its own caches). Any thread, any time.
    static CURLSH* get();
};
