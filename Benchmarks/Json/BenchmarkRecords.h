// Records of the kind services read answers into, for the two benchmark documents.
#pragma once

#include "CoreMinimal.h"
#include "Serialization/JsonSerializerMacros.h"

namespace KovoBench
{
// Filled from an offer's "price" object. In these records the macro block pairs each JSON key with
// a member, and the keys must match those written in BenchmarkDocuments.cpp. Numbers and flags
// have initialisers because they would otherwise hold indeterminate values until read.
struct FCatalogPrice : public FJsonSerializable
{
	FString CurrencyCode;
	FString CurrencySymbol;
	// List and sale price are whole hundredths: 1999 with an Exponent of -2 corresponds to a
	// BasePrice of 19.99.
	int32 ListPrice = 0;
	int32 SalePrice = 0;
	int32 CouponDiscount = 0;
	double BasePrice = 0.0;
	// The document gives four decimals, 0.0000 to 0.2499, which are rounded to the nearest float
	// here.
	float TaxRate = 0.0f;
	int32 Exponent = 0;
	double ExchangeRate = 0.0;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("currencyCode", CurrencyCode);
		JSON_SERIALIZE("currencySymbol", CurrencySymbol);
		JSON_SERIALIZE("listPrice", ListPrice);
		JSON_SERIALIZE("salePrice", SalePrice);
		JSON_SERIALIZE("couponDiscount", CouponDiscount);
		JSON_SERIALIZE("basePrice", BasePrice);
		JSON_SERIALIZE("taxRate", TaxRate);
		JSON_SERIALIZE("exponent", Exponent);
		JSON_SERIALIZE("exchangeRate", ExchangeRate);
	END_JSON_SERIALIZER
};

// One element of "keyImages"; a generated offer has one to four.
struct FCatalogKeyImage : public FJsonSerializable
{
	FString Type;
	// The text arrives with its slashes escaped as \/ and holds plain slashes once parsed.
	FString Url;
	int32 Width = 0;
	int32 Height = 0;
	FString Md5;
	int64 Size = 0;
	// Parsed from ISO 8601 text such as 2021-03-09T14:05:07.042Z, so reading it costs more than
	// copying a string.
	FDateTime UploadedDate;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("type", Type);
		JSON_SERIALIZE("url", Url);
		JSON_SERIALIZE("width", Width);
		JSON_SERIALIZE("height", Height);
		JSON_SERIALIZE("md5", Md5);
		JSON_SERIALIZE("size", Size);
		JSON_SERIALIZE("uploadedDate", UploadedDate);
	END_JSON_SERIALIZER
};

struct FCatalogItem : public FJsonSerializable
{
	FString Id;
	FString EntitlementName;
	int32 Quantity = 0;
	// Has to be unsigned: the generated values start at 9223372036854775808, one more than int64
	// can hold.
	uint64 Serial = 0;
	// Negative, down to -9000999999999, which is out of range for int32.
	int64 OldId = 0;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("id", Id);
		JSON_SERIALIZE("entitlementName", EntitlementName);
		JSON_SERIALIZE("quantity", Quantity);
		JSON_SERIALIZE("serial", Serial);
		JSON_SERIALIZE("oldId", OldId);
	END_JSON_SERIALIZER
};

// The document wraps each path in an object of its own, so the array needs a record type and not
// plain strings.
struct FCatalogCategory : public FJsonSerializable
{
	FString Path;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("path", Path);
	END_JSON_SERIALIZER
};

struct FCatalogSeller : public FJsonSerializable
{
	FString Id;
	FString Name;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("id", Id);
		JSON_SERIALIZE("name", Name);
	END_JSON_SERIALIZER
};

// One element of "elements". The records it holds by value, such as FCatalogSeller and
// FCatalogPrice, must be complete types and so stand above it.
struct FCatalogOffer : public FJsonSerializable
{
	FString Id;
	FString Namespace;
	FString Title;
	FString Description;
	FString Kind;
	FString Status;
	FDateTime EffectiveDate;
	// Kept as text, unlike EffectiveDate, since the document holds null here in about seven of ten
	// offers.
	FString ExpiryDate;
	bool bRedeemOnly = false;
	double Rating = 0.0;
	double Popularity = 0.0;
	TArray<FString> Tags;
	TArray<FCatalogKeyImage> KeyImages;
	FCatalogSeller Seller;
	FCatalogPrice Price;
	TArray<FCatalogItem> Items;
	// The keys are made up per offer, for example "river.0", so they cannot be named as members;
	// there are two to six.
	TMap<FString, FString> CustomAttributes;
	TArray<FCatalogCategory> Categories;
	// The document mixes integers up to 2^64 - 2 with fractions and exponents. As double, integers
	// above 2^53 can lose their last digits.
	TArray<double> Metrics;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("id", Id);
		JSON_SERIALIZE("namespace", Namespace);
		JSON_SERIALIZE("title", Title);
		JSON_SERIALIZE("description", Description);
		JSON_SERIALIZE("kind", Kind);
		JSON_SERIALIZE("status", Status);
		JSON_SERIALIZE("effectiveDate", EffectiveDate);
		JSON_SERIALIZE("expiryDate", ExpiryDate);
		JSON_SERIALIZE("redeemOnly", bRedeemOnly);
		JSON_SERIALIZE("rating", Rating);
		JSON_SERIALIZE("popularity", Popularity);
		JSON_SERIALIZE_ARRAY("tags", Tags);
		// Arrays of records need the macro that names the element type, whose own serializer reads
		// each object; JSON_SERIALIZE_ARRAY is for plain values such as the tags.
		JSON_SERIALIZE_ARRAY_SERIALIZABLE("keyImages", KeyImages, FCatalogKeyImage);
		JSON_SERIALIZE_OBJECT_SERIALIZABLE("seller", Seller);
		JSON_SERIALIZE_OBJECT_SERIALIZABLE("price", Price);
		JSON_SERIALIZE_ARRAY_SERIALIZABLE("items", Items, FCatalogItem);
		JSON_SERIALIZE_MAP("customAttributes", CustomAttributes);
		JSON_SERIALIZE_ARRAY_SERIALIZABLE("categories", Categories, FCatalogCategory);
		JSON_SERIALIZE_ARRAY("metrics", Metrics);
	END_JSON_SERIALIZER
};

// In the generated document Count and Total are both the number of elements written, which gives a
// simple check on a finished parse.
struct FCatalogPaging : public FJsonSerializable
{
	int32 Start = 0;
	int32 Count = 0;
	int32 Total = 0;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("start", Start);
		JSON_SERIALIZE("count", Count);
		JSON_SERIALIZE("total", Total);
	END_JSON_SERIALIZER
};

// The root of what MakeCatalogDocument returns.
struct FCatalogAnswer : public FJsonSerializable
{
	int32 Revision = 0;
	FDateTime Generated;
	TArray<FCatalogOffer> Elements;
	FCatalogPaging Paging;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("revision", Revision);
		JSON_SERIALIZE("generated", Generated);
		JSON_SERIALIZE_ARRAY_SERIALIZABLE("elements", Elements, FCatalogOffer);
		JSON_SERIALIZE_OBJECT_SERIALIZABLE("paging", Paging);
	END_JSON_SERIALIZER
};

struct FFriendPresence : public FJsonSerializable
{
	bool bOnline = false;
	FString Platform;
	FDateTime LastOnline;
	// Free text of two to five words, unlike FFriendEntry's Status, which takes one of three fixed
	// words.
	FString Status;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("online", bOnline);
		JSON_SERIALIZE("platform", Platform);
		JSON_SERIALIZE("lastOnline", LastOnline);
		JSON_SERIALIZE("status", Status);
	END_JSON_SERIALIZER
};

// Element type shared by the lists in FFriendsAnswer.
struct FFriendEntry : public FJsonSerializable
{
	FString AccountId;
	FDateTime Created;
	FString Status;
	FString Direction;
	FString DisplayName;
	// Alias and Note are present but empty in most entries: about 70 and 80 percent of them.
	FString Alias;
	FString Note;
	bool bFavorite = false;
	int32 Mutual = 0;
	// A double, because the generator may write any of its number kinds here, from -0.0 to values
	// near 1e23.
	double Score = 0.0;
	TArray<FString> Groups;
	FFriendPresence Presence;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("accountId", AccountId);
		JSON_SERIALIZE("created", Created);
		JSON_SERIALIZE("status", Status);
		JSON_SERIALIZE("direction", Direction);
		JSON_SERIALIZE("displayName", DisplayName);
		JSON_SERIALIZE("alias", Alias);
		JSON_SERIALIZE("note", Note);
		JSON_SERIALIZE("favorite", bFavorite);
		JSON_SERIALIZE("mutual", Mutual);
		JSON_SERIALIZE("score", Score);
		JSON_SERIALIZE_ARRAY("groups", Groups);
		JSON_SERIALIZE_OBJECT_SERIALIZABLE("presence", Presence);
	END_JSON_SERIALIZER
};

struct FFriendsSettings : public FJsonSerializable
{
	FString InvitePolicy;
	FString ShareMutuals;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("invitePolicy", InvitePolicy);
		JSON_SERIALIZE("shareMutuals", ShareMutuals);
	END_JSON_SERIALIZER
};

// The keys "incoming" and "outgoing" also name lists in FFriendsAnswer. They do not clash, because
// these flags sit in the nested "limits" object.
struct FFriendsLimits : public FJsonSerializable
{
	bool bIncoming = false;
	bool bOutgoing = false;
	bool bAccepted = false;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("incoming", bIncoming);
		JSON_SERIALIZE("outgoing", bOutgoing);
		JSON_SERIALIZE("accepted", bAccepted);
	END_JSON_SERIALIZER
};

// The root of what MakeFriendsDocument returns; the generated "friends" list takes up most of the
// text.
struct FFriendsAnswer : public FJsonSerializable
{
	TArray<FFriendEntry> Friends;
	TArray<FFriendEntry> Incoming;
	TArray<FFriendEntry> Outgoing;
	TArray<FFriendEntry> Suggested;
	TArray<FFriendEntry> Blocklist;
	FFriendsSettings Settings;
	FFriendsLimits Limits;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE_ARRAY_SERIALIZABLE("friends", Friends, FFriendEntry);
		JSON_SERIALIZE_ARRAY_SERIALIZABLE("incoming", Incoming, FFriendEntry);
		JSON_SERIALIZE_ARRAY_SERIALIZABLE("outgoing", Outgoing, FFriendEntry);
		JSON_SERIALIZE_ARRAY_SERIALIZABLE("suggested", Suggested, FFriendEntry);
		JSON_SERIALIZE_ARRAY_SERIALIZABLE("blocklist", Blocklist, FFriendEntry);
		JSON_SERIALIZE_OBJECT_SERIALIZABLE("settings", Settings);
		JSON_SERIALIZE_OBJECT_SERIALIZABLE("limits", Limits);
	END_JSON_SERIALIZER
};
} // namespace KovoBench
