// The catalog's records as the backend sends them (offers, items, categories, currencies and
// their parts, the paging block), the discount kind the price engine gives an offer, and the
// filter of the catalog's queries.
#pragma once

#include "CoreMinimal.h"
#include "Serialization/JsonSerializerMacros.h"

/** The "paging" object of every catalog answer. */
struct FOnlineCatalogPagingKovo : public FJsonSerializable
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

struct FOnlineCatalogCategoryKovo : public FJsonSerializable
{
	FText Name;
	FString Path;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("name", Name);
		JSON_SERIALIZE("path", Path);
	END_JSON_SERIALIZER
};

struct FOnlineCatalogCurrencyKovo : public FJsonSerializable
{
	FString Type;
	FString Code;
	FText Description;
	int32 Decimals = 0;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("type", Type);
		JSON_SERIALIZE("code", Code);
		JSON_SERIALIZE("description", Description);
		JSON_SERIALIZE("decimals", Decimals);
	END_JSON_SERIALIZER
};

struct FOnlineCatalogKeyImageKovo : public FJsonSerializable
{
	FString Type;
	FString Url;
	int32 Width = 0;
	int32 Height = 0;
	int32 Size = 0;
	FDateTime UploadedDate = FDateTime(0);
	FString Md5;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("type", Type);
		JSON_SERIALIZE("url", Url);
		JSON_SERIALIZE("width", Width);
		JSON_SERIALIZE("height", Height);
		JSON_SERIALIZE("size", Size);
		JSON_SERIALIZE("uploadedDate", UploadedDate);
		JSON_SERIALIZE("md5", Md5);
	END_JSON_SERIALIZER
};

struct FOnlineCatalogReleaseInfoKovo : public FJsonSerializable
{
	FString AppId;
	TArray<FString> CompatibleApps;
	TArray<FString> Platform;
	FDateTime DateAdded = FDateTime(0);

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("appId", AppId);
		JSON_SERIALIZE_ARRAY("compatibleApps", CompatibleApps);
		JSON_SERIALIZE_ARRAY("platform", Platform);
		JSON_SERIALIZE("dateAdded", DateAdded);
	END_JSON_SERIALIZER
};

struct FOnlineCatalogCustomAttributeKovo : public FJsonSerializable
{
	FString Type;
	FString Value;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("type", Type);
		JSON_SERIALIZE("value", Value);
	END_JSON_SERIALIZER
};

/** The texts of an offer or item; their keys stand in the owner's own object. */
struct FOnlineCatalogDescriptionKovo : public FJsonSerializable
{
	FText Title;
	FText Description;
	FText LongDescription;
	FText TechnicalDetails;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("title", Title);
		JSON_SERIALIZE("description", Description);
		JSON_SERIALIZE("longDescription", LongDescription);
		JSON_SERIALIZE("technicalDetails", TechnicalDetails);
	END_JSON_SERIALIZER
};

/** Custom attributes by name (case ignored). */
typedef TMap<FString, FOnlineCatalogCustomAttributeKovo> FOnlineCatalogCustomAttributesKovo;

namespace CatalogKovo
{
	/** The attribute's value when it is there and of type "STRING" (case ignored). */
	bool GetCustomAttributeString(const FOnlineCatalogCustomAttributesKovo& Attributes, const FString& Name, FString& OutValue);
}

struct FOnlineCatalogItemKovo : public FJsonSerializable
{
	FString Namespace;
	FString Id;
	FString EntitlementName;
	FOnlineCatalogDescriptionKovo Description;
	FText Developer;
	FDateTime LastModifiedDate = FDateTime(0);
	TArray<FOnlineCatalogKeyImageKovo> KeyImages;
	TArray<FOnlineCatalogCategoryKovo> Categories;
	TArray<FOnlineCatalogReleaseInfoKovo> ReleaseInfo;
	FOnlineCatalogCustomAttributesKovo CustomAttributes;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("id", Id);
		JSON_SERIALIZE("namespace", Namespace);
		JSON_SERIALIZE("entitlementName", EntitlementName);
		Description.Serialize(Serializer, true);
		JSON_SERIALIZE("developer", Developer);
		JSON_SERIALIZE("lastModifiedDate", LastModifiedDate);
		JSON_SERIALIZE_ARRAY_SERIALIZABLE("keyImages", KeyImages, FOnlineCatalogKeyImageKovo);
		JSON_SERIALIZE_ARRAY_SERIALIZABLE("categories", Categories, FOnlineCatalogCategoryKovo);
		JSON_SERIALIZE_ARRAY_SERIALIZABLE("releaseInfo", ReleaseInfo, FOnlineCatalogReleaseInfoKovo);
		JSON_SERIALIZE_MAP_SERIALIZABLE("customAttributes", CustomAttributes, FOnlineCatalogCustomAttributeKovo);
	END_JSON_SERIALIZER

	virtual bool GetCustomAttributeString(const FString& Name, FString& OutValue) const
	{
		return CatalogKovo::GetCustomAttributeString(CustomAttributes, Name, OutValue);
	}
	virtual bool HasCustomAttribute(const FString& Name) const { return CustomAttributes.Contains(Name); }
};

enum class EOnlineCatalogDiscountType : uint8
{
	None = 0,
	Percentage = 1,
	DiscountAmount = 2,
	PayAmount = 3,
};

/** "Percentage", "DiscountAmount", "PayAmount" (case ignored); None for anything else. */
EOnlineCatalogDiscountType DiscountTypeFromString(const FString& Text);

struct FOnlineCatalogOfferKovo : public FJsonSerializable
{
	FString Namespace;
	FString Id;
	FOnlineCatalogDescriptionKovo Description;
	FString CurrencyCode;
	// Whole numbers as the backend sends them; -1 when the answer had none.
	int32 Price = -1;
	int32 BasePrice = -1;
	int32 RecurringPrice = -1;
	int32 FreeDays = 0;
	int32 MaxBillingCycles = 0;
	bool bVatIncluded = true;
	FDateTime LastModifiedDate = FDateTime(0);
	FDateTime ViewableDate = FDateTime(0);
	FDateTime EffectiveDate = FDateTime(0);
	FDateTime ExpirationDate = FDateTime::MaxValue();
	FString Status;
	/** Set by the price engine's rules, never read from the catalog. */
	EOnlineCatalogDiscountType DiscountType = EOnlineCatalogDiscountType::None;
	TArray<FOnlineCatalogKeyImageKovo> KeyImages;
	TArray<FOnlineCatalogCategoryKovo> Categories;
	/** The ids of the offer's "items", filled by the catalog service. */
	TArray<FString> ItemIds;
	FOnlineCatalogCustomAttributesKovo CustomAttributes;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("id", Id);
		JSON_SERIALIZE("namespace", Namespace);
		Description.Serialize(Serializer, true);
		JSON_SERIALIZE("currencyCode", CurrencyCode);
		JSON_SERIALIZE("price", Price);
		JSON_SERIALIZE("basePrice", BasePrice);
		JSON_SERIALIZE("recurringPrice", RecurringPrice);
		JSON_SERIALIZE("freeDays", FreeDays);
		JSON_SERIALIZE("maxBillingCycles", MaxBillingCycles);
		JSON_SERIALIZE("vatIncluded", bVatIncluded);
		JSON_SERIALIZE("lastModifiedDate", LastModifiedDate);
		JSON_SERIALIZE("viewableDate", ViewableDate);
		JSON_SERIALIZE("effectiveDate", EffectiveDate);
		JSON_SERIALIZE("expirationDate", ExpirationDate);
		JSON_SERIALIZE("status", Status);
		JSON_SERIALIZE_ARRAY_SERIALIZABLE("keyImages", KeyImages, FOnlineCatalogKeyImageKovo);
		JSON_SERIALIZE_ARRAY_SERIALIZABLE("categories", Categories, FOnlineCatalogCategoryKovo);
		JSON_SERIALIZE_MAP_SERIALIZABLE("customAttributes", CustomAttributes, FOnlineCatalogCustomAttributeKovo);
	END_JSON_SERIALIZER

	virtual bool GetCustomAttributeString(const FString& Name, FString& OutValue) const
	{
		return CatalogKovo::GetCustomAttributeString(CustomAttributes, Name, OutValue);
	}
	virtual bool HasCustomAttribute(const FString& Name) const { return CustomAttributes.Contains(Name); }
};

/** What a catalog query by filter asks for. Empty fields add nothing to the URL. */
struct FOnlineCatalogFilterKovo
{
	/** Carried, never sent: the backend has no parameter for them. */
	TArray<FString> Keywords;
	TArray<FOnlineCatalogCategoryKovo> IncludeCategories;
	TArray<FOnlineCatalogCategoryKovo> ExcludeCategories;
	TArray<FString> Statuses;
	FString SortBy;
	FString SortDir;
};
