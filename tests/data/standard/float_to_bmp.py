# Line-locks an encoder's float baseband (volts, blanking 0, first sample at
# 0H of line 1) into an 8-bit image at the decoder's levels and rate:
# blanking 68, 150 codes for the white level, rows 64 us long from 0H of
# each line, resampled through a windowed-sinc low-pass.
#
#   python3 float_to_bmp.py pal|ntsc INPUT.f32 INPUT_RATE OUTPUT.bmp FIRST_ROW ROWS
import array, math, struct, sys

system, source, inputRate, output = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
firstRow, rows = int(sys.argv[5]), int(sys.argv[6])
rate = 15e6
width = round(64e-6 * rate)
pal = system == 'pal'
linePeriod = 64e-6 if pal else 1 / (15750 / 1.001)
white = 0.7 if pal else 5 / 7  # 0.7 V, or 100 IRE of a 140 IRE volt

signal = array.array('f')
signal.frombytes(open(source, 'rb').read())

# 0H of the first line from the line syncs: where each falling edge crosses
# half-way between sync tip and blanking, less its nominal offset.
tip = min(signal)
half = tip / 2
samplesPerLine = linePeriod * inputRate
crossings = []
for line in range(12, 40):
    start = round(line * samplesPerLine) - 20
    for i in range(start, start + 40):
        if signal[i] < half <= signal[i - 1]:
            crossings.append(i - 1 + (signal[i - 1] - half) / (signal[i - 1] - signal[i]) - line * samplesPerLine)
            break
zeroH = sum(crossings) / len(crossings)

# Low-pass at 6.5 MHz, below the output's Nyquist frequency, Blackman window.
cutoff = 6.5e6 / inputRate
reach = 128
def kernel(t):
    if abs(t) >= reach:
        return 0.0
    sinc = 2 * cutoff if t == 0 else math.sin(2 * math.pi * cutoff * t) / (math.pi * t)
    w = 0.42 + 0.5 * math.cos(math.pi * t / reach) + 0.08 * math.cos(2 * math.pi * t / reach)
    return sinc * w

def lineOfRow(row):
    if pal:
        return row  # field 1: lines 1 to 312
    return row // 2 if row % 2 == 0 else 263 + row // 2  # woven: field 2's line 264 + k

image = []
for row in range(firstRow, firstRow + rows):
    start = zeroH + lineOfRow(row) * samplesPerLine
    samples = bytearray()
    for k in range(width):
        t = start + k * inputRate / rate
        centre = math.floor(t)
        taps = [(i, kernel(t - i)) for i in range(centre - reach + 1, centre + reach + 1)]
        v = sum(signal[i] * w for i, w in taps) / sum(w for _, w in taps)
        samples.append(min(255, max(0, math.floor(68 + v * 150 / white + 0.5))))
    image.append(bytes(samples))

stride = (width + 3) & ~3
palette = b''.join(bytes([i, i, i, 0]) for i in range(256))
pixels = b''.join(r + b'\0' * (stride - width) for r in reversed(image))
offset = 14 + 40 + 1024
header = b'BM' + struct.pack('<IHHI', offset + len(pixels), 0, 0, offset)
info = struct.pack('<IiiHHIIiiII', 40, width, rows, 1, 8, 0, len(pixels), 0, 0, 256, 0)
open(output, 'wb').write(header + info + palette + pixels)
