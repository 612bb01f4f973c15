"""Reads standard input to its end; prints the seconds from START (epoch) to the first byte and the byte count."""
import sys, time

start = float(sys.argv[1])
first = None
total = 0
stream = sys.stdin.buffer
while True:
    chunk = stream.read1(1 << 20)
    if not chunk:
        break
    if first is None:
        first = time.time() - start
    total += len(chunk)
print(f"{first if first is not None else float('nan'):.3f} {total}")
