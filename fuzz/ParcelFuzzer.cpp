// Fuzzes the parcel reader: the first bytes choose the reads, the rest is the parcel.
#include <binder/IBinder.h>
#include <binder/Parcel.h>

#include <cstdint>
#include <cstring>

using namespace android;

// Four selector bytes are replayed eight times over one parcel, so an input of four bytes or more
// makes 32 steps. Position and size carry over between steps, which lets a read start wherever an
// earlier read, seek or shrink left the parcel.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint8_t* ops = data;
    const size_t nops = 4;
    Parcel p;
    p.setData(data + nops, size - nops);
    for (size_t round = 0; round < 8; round++) {
        for (size_t i = 0; i < nops; i++) {
            switch (ops[i] % 14) {
                case 0: p.readInt32(); break;
                case 1: p.readInt64(); break;
                case 2: p.readString8(); break;
                case 3: p.readString16(); break;
                case 4: p.readStrongBinder(); break;
                case 5: p.readCString(); break;
                case 6: {
                    uint8_t buf[64];
                    p.read(buf, ops[i] % sizeof buf);
                    break;
                }
                case 7: p.readExceptionCode(); break;
                // The target is not limited to the bytes held: selector 22 gives 22 % 14 = 8 and
                // seeks to 88, even in a shorter parcel.
                case 8: p.setDataPosition(ops[i] * 4u); break;
                case 9: p.enforceInterface(String16("fuzz.IThing")); break;
                case 10: p.readDouble(); break;
                case 11: {
                    size_t len;
                    p.readString16Inplace(&len);
                    break;
                }
                // The length comes from the parcel itself, and a negative one becomes a huge
                // size_t request.
                case 12: p.readInplace(static_cast<size_t>(p.readInt32())); break;
                case 13: p.setDataSize(p.dataSize() / 2); break;
            }
        }
    }
    return 0;
}
