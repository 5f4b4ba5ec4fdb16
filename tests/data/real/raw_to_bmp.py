import struct, sys
raw, out, W, H, skip = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
d = open(raw, 'rb').read()
rows = [d[(skip + y) * W:(skip + y + 1) * W] for y in range(H)]
stride = (W + 3) & ~3
pal = b''.join(bytes([i, i, i, 0]) for i in range(256))
pix = b''.join(rows[y] + b'\0' * (stride - W) for y in range(H - 1, -1, -1))
off = 14 + 40 + 1024
hdr = b'BM' + struct.pack('<IHHI', off + len(pix), 0, 0, off)
info = struct.pack('<IiiHHIIiiII', 40, W, H, 1, 8, 0, len(pix), 0, 0, 256, 0)
open(out, 'wb').write(hdr + info + pal + pix)
