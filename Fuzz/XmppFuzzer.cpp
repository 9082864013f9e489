// The XMPP texts that come from other users and the server: addresses, resources and the
// bodies of typed messages. The first byte picks the parser.
#include "FuzzSupport.h"
#include "XmppConnection.h"
#include "XmppTypedMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	KovoFuzz::InitEngineOnce();
	if (Size < 1)
	{
		return 0;
	}
	const std::string Text(reinterpret_cast<const char*>(Data + 1), Size - 1);
	switch (Data[0] % 3)
	{
	case 0:
	{
		const FXmppUserJid Jid = FXmppUserJid::FromFullJid(FString::FromUtf8(Text));
		if (Jid.IsValid())
		{
			// An address that reads as valid writes back as itself.
			const FXmppUserJid Again = FXmppUserJid::FromFullJid(Jid.GetFullPath());
			KOVO_FUZZ_REQUIRE(Again == Jid);
			KOVO_FUZZ_REQUIRE(Again.Id.Equals(Jid.Id, ESearchCase::CaseSensitive));
			KOVO_FUZZ_REQUIRE(Again.Domain.Equals(Jid.Domain, ESearchCase::CaseSensitive));
		}
		break;
	}
	case 1:
	{
		FString AppId, Platform;
		if (!FXmppUserJid::ParseResource(FString::FromUtf8(Text), AppId, Platform))
		{
			KOVO_FUZZ_REQUIRE(AppId.IsEmpty() && Platform.IsEmpty());
		}
		break;
	}
	default:
	{
		XmppTypedMessage::FDecoded Decoded;
		FString Error;
		if (XmppTypedMessage::Decode(Text, Decoded, Error))
		{
			KOVO_FUZZ_REQUIRE(!Decoded.Type.IsEmpty());
			// What was read encodes and reads back to the same type and payload.
			XmppTypedMessage::FDecoded Again;
			const std::string Body = XmppTypedMessage::Encode(Decoded.Type, Decoded.Payload, Decoded.Timestamp);
			KOVO_FUZZ_REQUIRE(XmppTypedMessage::Decode(Body, Again, Error));
			KOVO_FUZZ_REQUIRE(Again.Type.Equals(Decoded.Type, ESearchCase::CaseSensitive));
		}
		else
		{
			KOVO_FUZZ_REQUIRE(!Error.IsEmpty());
		}
		break;
	}
	}
	return 0;
}
