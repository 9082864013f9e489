#include "OnlineCatalogRecordsKovo.h"

bool CatalogKovo::GetCustomAttributeString(const FOnlineCatalogCustomAttributesKovo& Attributes, const FString& Name, FString& OutValue)
{
	const FOnlineCatalogCustomAttributeKovo* Attribute = Attributes.Find(Name);
	if (Attribute == nullptr || !Attribute->Type.Equals(TEXT("STRING"), ESearchCase::IgnoreCase))
	{
		return false;
	}
	OutValue = Attribute->Value;
	return true;
}

EOnlineCatalogDiscountType DiscountTypeFromString(const FString& Text)
{
	if (Text.Equals(TEXT("Percentage"), ESearchCase::IgnoreCase))
	{
		return EOnlineCatalogDiscountType::Percentage;
	}
	if (Text.Equals(TEXT("DiscountAmount"), ESearchCase::IgnoreCase))
	{
		return EOnlineCatalogDiscountType::DiscountAmount;
	}
	if (Text.Equals(TEXT("PayAmount"), ESearchCase::IgnoreCase))
	{
		return EOnlineCatalogDiscountType::PayAmount;
	}
	return EOnlineCatalogDiscountType::None;
}
