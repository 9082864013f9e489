// LAN packets from any host on the network: every read of the network-byte-order reader over
// any bytes, in an order the input picks, must stay inside the packet and never allocate more
// than the packet holds.
#include "FuzzSupport.h"
#include "NboSerializer.h"
#include "OnlineKeyValuePair.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	KovoFuzz::InitEngineOnce();
	if (Size < 1)
	{
		return 0;
	}
	// The first byte's bits choose the reads; the rest is the packet.
	const uint8 Plan = Data[0];
	FNboSerializeFromBuffer Packet(Data + 1, static_cast<int32>(Size - 1));
	for (int32 Step = 0; Step < 64 && !Packet.HasOverflow() && Packet.GetBytesLeft() > 0; ++Step)
	{
		const int32 BytesBefore = Packet.GetBytesLeft();
		switch ((Plan >> (Step % 8)) % 6)
		{
		case 0: { FString Text; Packet >> Text; KOVO_FUZZ_REQUIRE(Text.Len() <= BytesBefore); break; }
		case 1: { FVariantData Value; Packet >> Value; break; }
		case 2: { uint32 Value = 0; Packet >> Value; break; }
		case 3: { int64 Value = 0; Packet >> Value; break; }
		case 4: { double Value = 0; Packet >> Value; break; }
		default: { FName Name; Packet >> Name; break; }
		}
		KOVO_FUZZ_REQUIRE(Packet.GetBytesLeft() >= 0 && Packet.GetBytesLeft() <= BytesBefore);
	}
	const FString Decoded = FNboSerializeFromBuffer::DecodeUtf8(Data + 1, static_cast<int32>(Size - 1));
	KOVO_FUZZ_REQUIRE(Decoded.Len() <= static_cast<int32>(Size - 1));
	return 0;
}
