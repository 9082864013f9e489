/*
 * Checks the comparison and hashing of net ids, the texts of the connection statuses and the
 * status derived from an HTTP result. The id tests compare through the FUniqueNetId base, where
 * bytes decide and the type name does not. The status tests are tables that pair inputs with the
 * expected value.
 */
#include "OnlineError.h"
#include "OnlineSubsystemTypes.h"

#include <gtest/gtest.h>

namespace
{
	// An id of another kind whose bytes may equal a text id's.
	class FByteId : public FUniqueNetId
	{
	public:
		explicit FByteId(const FString& Text) : Copy(Text) {}
		const uint8* GetBytes() const override { return Copy.GetBytes(); }
		int32 GetSize() const override { return Copy.GetSize(); }
		bool IsValid() const override { return true; }
		FString ToString() const override { return TEXT("bytes"); }
		FString ToDebugString() const override { return TEXT("bytes"); }
		FName GetType() const override { return FName(TEXT("Bytes")); }

	private:
		// Supplies the bytes and size, so an FByteId of "abc" has the same content as a string id
		// of "abc" while its type and text differ.
		FUniqueNetIdString Copy;
	};
}

TEST(UniqueNetIdString, ValidWhenTheTextIsNotEmpty)
{
	EXPECT_FALSE(FUniqueNetIdString().IsValid());
	EXPECT_FALSE(FUniqueNetIdString(FString()).IsValid());
	EXPECT_EQ(FUniqueNetIdString(FString()).GetSize(), 0);

	const FStringNetId Id(TEXT("abc"));
	EXPECT_TRUE(Id.IsValid());
	EXPECT_EQ(Id.ToString(), TEXT("abc"));
	EXPECT_EQ(Id.ToDebugString(), TEXT("abc"));
	// Three characters at two bytes each, with no terminator counted; the empty id above
	// accordingly has size 0.
	EXPECT_EQ(Id.GetSize(), 6);
}

TEST(UniqueNetIdString, EqualityIsByteExact)
{
	struct FCase
	{
		const TCHAR* A;
		const TCHAR* B;
		bool bEqual;
	};
	const FCase Cases[] = {
		{TEXT("abc"), TEXT("abc"), true},
		{TEXT("abc"), TEXT("ABC"), false},
		{TEXT("abc"), TEXT("abcd"), false},
		{TEXT("abc"), TEXT("ab"), false},
		{TEXT(""), TEXT(""), true},
		{TEXT(""), TEXT("a"), false},
		{TEXT("\u00e9t\u00e9"), TEXT("\u00c9T\u00c9"), false},
	};
	for (const FCase& Case : Cases)
	{
		const FUniqueNetIdString A{FString(Case.A)};
		const FUniqueNetIdString B{FString(Case.B)};
		// Base references make the comparison and the hash go through FUniqueNetId, as they do for
		// code that does not know the concrete id type.
		const FUniqueNetId& BaseA = A;
		const FUniqueNetId& BaseB = B;
		EXPECT_EQ(BaseA == BaseB, Case.bEqual) << FString(Case.A).ToUtf8() << " vs " << FString(Case.B).ToUtf8();
		EXPECT_EQ(BaseA != BaseB, !Case.bEqual);
		// Equal ids must hash alike or maps would lose them. Unequal ids may share a hash, so
		// nothing is checked for them.
		if (Case.bEqual)
		{
			EXPECT_EQ(GetTypeHash(BaseA), GetTypeHash(BaseB));
		}
	}
}

TEST(UniqueNetIdString, TypeNamePlaysNoPartInEquality)
{
	const FUniqueNetIdString Text(TEXT("abc"), FName(TEXT("Kind")));
	const FByteId Bytes(TEXT("abc"));
	EXPECT_NE(Text.GetType(), Bytes.GetType());
	EXPECT_TRUE(static_cast<const FUniqueNetId&>(Text) == Bytes);
	// Since the two ids are equal despite their types, the hash must leave the type out as well.
	EXPECT_EQ(GetTypeHash(static_cast<const FUniqueNetId&>(Text)), GetTypeHash(static_cast<const FUniqueNetId&>(Bytes)));
}

TEST(UniqueNetIdString, WorksAsAnExactMapKey)
{
	TMap<FUniqueNetIdString, int32> ById;
	ById.Add(FUniqueNetIdString(TEXT("abc")), 1);
	ById.Add(FUniqueNetIdString(TEXT("ABC")), 2);
	// If keys ignored case, the second Add would replace the first value and leave one entry.
	EXPECT_EQ(ById.Num(), 2);
	ASSERT_NE(ById.Find(FUniqueNetIdString(TEXT("ABC"))), nullptr);
	EXPECT_EQ(*ById.Find(FUniqueNetIdString(TEXT("ABC"))), 2);
}

TEST(OnlineServerConnectionStatus, TextsOfTheStatusLog)
{
	// Indexed by the numeric value of the status, so the order must follow the enum. The last two
	// texts contain a space, unlike the others.
	const TCHAR* const Expected[] = {
		TEXT("Normal"),
		TEXT("NotConnected"),
		TEXT("Connected"),
		TEXT("ConnectionDropped"),
		TEXT("NoNetworkConnection"),
		TEXT("ServiceUnavailable"),
		TEXT("UpdateRequired"),
		TEXT("ServersTooBusy"),
		TEXT("DuplicateLoginDetected"),
		TEXT("InvalidUser"),
		TEXT("Not Authorized"),
		TEXT("Invalid Session"),
	};
	for (int32 Value = 0; Value < 12; ++Value)
	{
		EXPECT_EQ(FString(EOnlineServerConnectionStatus::ToString(static_cast<EOnlineServerConnectionStatus::Type>(Value))),
			FString(Expected[Value]))
			<< Value;
	}
	// 12 is the first value past the table; it and 255 give an empty text.
	EXPECT_EQ(FString(EOnlineServerConnectionStatus::ToString(static_cast<EOnlineServerConnectionStatus::Type>(12))), FString());
	EXPECT_EQ(FString(EOnlineServerConnectionStatus::ToString(static_cast<EOnlineServerConnectionStatus::Type>(255))), FString());
}

TEST(OnlineError, ConnectionStatusFromTheHttpResult)
{
	struct FCase
	{
		bool bSucceeded;
		int32 HttpResult;
		EOnlineServerConnectionStatus::Type Expected;
	};
	// A failed request with result 0 got no answer and counts as a dropped connection. Failures
	// such as 400 or 404 still count as connected, because the server did answer. 401 and 403 mean
	// not authorized, 429, 500 and 502 mean too busy, and 503 has a status of its own.
	const FCase Cases[] = {
		{true, 200, EOnlineServerConnectionStatus::Connected},
		{true, 204, EOnlineServerConnectionStatus::Connected},
		{false, 0, EOnlineServerConnectionStatus::ConnectionDropped},
		{false, 200, EOnlineServerConnectionStatus::Connected},
		{false, 400, EOnlineServerConnectionStatus::Connected},
		{false, 404, EOnlineServerConnectionStatus::Connected},
		{false, 401, EOnlineServerConnectionStatus::NotAuthorized},
		{false, 403, EOnlineServerConnectionStatus::NotAuthorized},
		{false, 429, EOnlineServerConnectionStatus::ServersTooBusy},
		{false, 500, EOnlineServerConnectionStatus::ServersTooBusy},
		{false, 502, EOnlineServerConnectionStatus::ServersTooBusy},
		{false, 503, EOnlineServerConnectionStatus::ServiceUnavailable},
	};
	for (const FCase& Case : Cases)
	{
		FOnlineError Error(Case.bSucceeded);
		// The constructor used here takes just the success flag, so the result code is set
		// separately.
		Error.HttpResult = Case.HttpResult;
		EXPECT_EQ(Error.GetConnectionStatusFromHttpResult(), Case.Expected) << Case.bSucceeded << " " << Case.HttpResult;
	}
}
