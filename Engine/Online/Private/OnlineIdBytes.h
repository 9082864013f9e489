// Byte-wise equality shared by the online id types that expose GetBytes and GetSize.
#pragma once

#include "CoreMinimal.h"

#include <cstring>

namespace OnlineIdBytes
{
	/** Two ids are equal when their bytes are; a null buffer equals only another null one. */
	template <typename IdType>
	bool AreEqual(const IdType& Id, const IdType& Other)
	{
		const int32 Size = Id.GetSize();
		if (Size != Other.GetSize())
		{
			return false;
		}
		if (Size <= 0)
		{
			return true;
		}
		const uint8* Bytes = Id.GetBytes();
		const uint8* OtherBytes = Other.GetBytes();
		if (Bytes == nullptr || OtherBytes == nullptr)
		{
			return Bytes == OtherBytes;
		}
		return std::memcmp(Bytes, OtherBytes, static_cast<size_t>(Size)) == 0;
	}
}
