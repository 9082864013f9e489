#include "AccountImageRoutes.h"

#include "RouteHelpers.h"

#include <httplib.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace DevBackend
{
namespace
{
const char* const Prefix = "(?:/(?:account|imageservice))?";
const char* const AccountService = "com.dravikgames.account.public";
const char* const ImageService = "com.dravikgames.imageservice";

std::string Route(const char* Path)
{
	return std::string(Prefix) + Path;
}

bool SameIgnoringCase(const std::string& A, const std::string& B)
{
	return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
		return std::tolower(static_cast<unsigned char>(X)) == std::tolower(static_cast<unsigned char>(Y));
	});
}

// The image catalog is fixed: every image is the same placeholder picture, a 1x1 PNG, whatever
// size is asked for; the dimensions are what the metadata and the image types announce.
struct FDimension
{
	const char* Size;
	int Width;
	int Height;
	bool bDefault;
};

struct FImageType
{
	const char* TypeName;
	const char* Format;
	std::vector<FDimension> Dimensions;
};

struct FImage
{
	const char* ImageId;
	const char* TypeName;
	const char* Description;
	std::vector<const char*> Tags;
};

const std::vector<FImageType>& ImageTypes()
{
	static const std::vector<FImageType> Types = {
		{"avatar", "png", {{"small", 64, 64, true}, {"large", 256, 256, false}}},
		{"banner", "png", {{"wide", 1024, 256, true}}},
	};
	return Types;
}

const std::vector<FImage>& Images()
{
	static const std::vector<FImage> List = {
		{"avatar-default", "avatar", "The default avatar", {"default"}},
		{"banner-default", "banner", "The default banner", {"default"}},
	};
	return List;
}

const FImageType* FindType(const std::string& Name)
{
	for (const FImageType& Type : ImageTypes())
	{
		if (Name == Type.TypeName)
		{
			return &Type;
		}
	}
	return nullptr;
}

const FImage* FindImage(const std::string& ImageId)
{
	for (const FImage& Image : Images())
	{
		if (ImageId == Image.ImageId)
		{
			return &Image;
		}
	}
	return nullptr;
}

// What a look-up id names within a type: "default" the type's default image, and for avatars
// every account id its own (the default) avatar.
const FImage* LookUp(const FBackendState& State, const FImageType& Type, const std::string& LookupId)
{
	if (LookupId != "default" && !(std::string(Type.TypeName) == "avatar" && State.FindAccount(LookupId)))
	{
		return nullptr;
	}
	return FindImage(std::string(Type.TypeName) + "-default");
}

bool HasSize(const FImageType& Type, const std::string& Size)
{
	return std::any_of(Type.Dimensions.begin(), Type.Dimensions.end(), [&Size](const FDimension& D) { return Size == D.Size; });
}

void WriteDimensions(Writer& W, const FImageType& Type)
{
	W.Key("dimensions");
	W.StartArray();
	for (const FDimension& D : Type.Dimensions)
	{
		W.StartObject();
		W.Key("default");
		W.Bool(D.bDefault);
		W.Key("height");
		W.Int(D.Height);
		W.Key("width");
		W.Int(D.Width);
		Key(W, "size", D.Size);
		W.EndObject();
	}
	W.EndArray();
}

void SendMetadata(httplib::Response& Res, const FImage& Image)
{
	rapidjson::StringBuffer Buffer;
	Writer W(Buffer);
	W.StartObject();
	W.Key("images");
	W.StartArray();
	W.StartObject();
	Key(W, "imageId", Image.ImageId);
	Key(W, "description", Image.Description);
	W.Key("tags");
	W.StartArray();
	for (const char* Tag : Image.Tags)
	{
		W.String(Tag);
	}
	W.EndArray();
	W.EndObject();
	W.EndArray();
	WriteDimensions(W, *FindType(Image.TypeName));
	W.EndObject();
	SendJson(Res, 200, Buffer);
}

void SendPicture(httplib::Response& Res)
{
	static const unsigned char Png[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
		0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
		0xda, 0x63, 0x68, 0x68, 0x68, 0xf8, 0x0f, 0x00, 0x05, 0x84, 0x02, 0x80, 0x53, 0x93, 0x74, 0x36, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e,
		0x44, 0xae, 0x42, 0x60, 0x82};
	Res.status = 200;
	Res.set_content(reinterpret_cast<const char*>(Png), sizeof(Png), "image/png");
}

void SendImageNotFound(httplib::Response& Res, const char* What, const std::string& Name)
{
	SendError(Res, 404, std::string("errors.com.dravikgames.imageservice.") + What + "_not_found",
		std::string("Sorry, we couldn't find the ") + What + " " + Name, 1004, ImageService);
}

// The image of a look-up, or a 404 answer.
const FImage* LookUpOr404(const FBackendState& State, const httplib::Request& Req, httplib::Response& Res)
{
	const FImageType* Type = FindType(Req.matches[1]);
	if (!Type)
	{
		SendImageNotFound(Res, "image_type", Req.matches[1]);
		return nullptr;
	}
	const FImage* Image = LookUp(State, *Type, Req.matches[2]);
	if (!Image)
	{
		SendImageNotFound(Res, "lookup", Req.matches[2]);
	}
	return Image;
}

bool SizeOr404(const FImage& Image, const std::string& Size, httplib::Response& Res)
{
	if (!HasSize(*FindType(Image.TypeName), Size))
	{
		SendImageNotFound(Res, "size", Size);
		return false;
	}
	return true;
}
} // namespace

void RegisterAccountImageRoutes(httplib::Server& Server, FBackendState& State)
{
	// Another user's public record by display name (never by email, unlike the search).
	Server.Get(Route("/api/public/account/displayName/([^/]+)"), [&State](const httplib::Request& Req, httplib::Response& Res) {
		if (!Bearer(State, Req, Res, AccountService))
		{
			return;
		}
		const std::string Name = Req.matches[1];
		auto Account = State.FindAccountByName(Name);
		if (!Account || !SameIgnoringCase(Account->DisplayName, Name))
		{
			SendError(Res, 404, "errors.com.dravikgames.account.account_not_found", "Sorry, we couldn't find an account for " + Name, 18007, AccountService);
			return;
		}
		SendLookedUpAccount(Res, *Account);
	});

	// The account's own external auth of one type, in the mapping form the clients read.
	Server.Get(Route("/api/public/account/([0-9a-zA-Z_-]+)/externalAuths/([^/]+)"), [&State](const httplib::Request& Req, httplib::Response& Res) {
		auto Token = Bearer(State, Req, Res, AccountService);
		if (!Token)
		{
			return;
		}
		const std::string Id = Req.matches[1];
		const std::string Type = Req.matches[2];
		if (Token->AccountId != Id)
		{
			SendError(Res, 403, "errors.com.dravikgames.common.missing_permission",
				"Sorry your login does not posses the permissions 'account:public:account:" + Id + "' needed to perform the requested operation", 1023,
				AccountService);
			return;
		}
		auto Account = State.FindAccount(Id);
		if (!Account)
		{
			SendError(Res, 404, "errors.com.dravikgames.account.account_not_found", "Sorry, we couldn't find an account for " + Id, 18007, AccountService);
			return;
		}
		auto Auth = std::find_if(Account->ExternalAuths.begin(), Account->ExternalAuths.end(), [&Type](const FExternalAuth& A) { return SameIgnoringCase(A.Type, Type); });
		if (Auth == Account->ExternalAuths.end())
		{
			SendError(Res, 404, "errors.com.dravikgames.account.external_auth_not_found", "No external auth of type " + Type, 18060, AccountService);
			return;
		}
		SendArray(Res, [&](Writer& W) {
			W.StartObject();
			Key(W, "dravikId", Account->Id);
			W.Key("externalAccounts");
			W.StartArray();
			W.StartObject();
			Key(W, "type", Auth->Type);
			Key(W, "externalId", Auth->ExternalAuthId);
			Key(W, "externalDisplayName", Auth->DisplayName);
			W.EndObject();
			W.EndArray();
			W.EndObject();
		});
	});

	Server.Get(Route("/api/public/imagetypes"), [&State](const httplib::Request& Req, httplib::Response& Res) {
		if (!Bearer(State, Req, Res, ImageService))
		{
			return;
		}
		SendArray(Res, [&](Writer& W) {
			for (const FImageType& Type : ImageTypes())
			{
				W.StartObject();
				Key(W, "typeName", Type.TypeName);
				WriteDimensions(W, Type);
				Key(W, "format", Type.Format);
				W.EndObject();
			}
		});
	});

	const std::string Name = "([0-9a-zA-Z_.-]+)";
	Server.Get(Route("/api/public/lookup/") + Name + "/" + Name, [&State](const httplib::Request& Req, httplib::Response& Res) {
		if (Bearer(State, Req, Res, ImageService) && LookUpOr404(State, Req, Res))
		{
			SendPicture(Res);
		}
	});
	Server.Get(Route("/api/public/lookup/") + Name + "/" + Name + "/sizes/" + Name, [&State](const httplib::Request& Req, httplib::Response& Res) {
		if (!Bearer(State, Req, Res, ImageService))
		{
			return;
		}
		const FImage* Image = LookUpOr404(State, Req, Res);
		if (Image && SizeOr404(*Image, Req.matches[3], Res))
		{
			SendPicture(Res);
		}
	});
	Server.Get(Route("/api/public/lookup/") + Name + "/" + Name + "/metadata", [&State](const httplib::Request& Req, httplib::Response& Res) {
		if (!Bearer(State, Req, Res, ImageService))
		{
			return;
		}
		if (const FImage* Image = LookUpOr404(State, Req, Res))
		{
			SendMetadata(Res, *Image);
		}
	});

	auto SourceOr404 = [](const httplib::Request& Req, httplib::Response& Res) {
		const FImage* Image = FindImage(Req.matches[1]);
		if (!Image)
		{
			SendImageNotFound(Res, "image", Req.matches[1]);
		}
		return Image;
	};
	Server.Get(Route("/api/public/sources/") + Name, [&State, SourceOr404](const httplib::Request& Req, httplib::Response& Res) {
		if (Bearer(State, Req, Res, ImageService) && SourceOr404(Req, Res))
		{
			SendPicture(Res);
		}
	});
	Server.Get(Route("/api/public/sources/") + Name + "/sizes/" + Name, [&State, SourceOr404](const httplib::Request& Req, httplib::Response& Res) {
		if (!Bearer(State, Req, Res, ImageService))
		{
			return;
		}
		const FImage* Image = SourceOr404(Req, Res);
		if (Image && SizeOr404(*Image, Req.matches[2], Res))
		{
			SendPicture(Res);
		}
	});
	// A source image's metadata as seen through one of its type's look-ups.
	Server.Get(Route("/api/public/sources/") + Name + "/" + Name + "/metadata", [&State, SourceOr404](const httplib::Request& Req, httplib::Response& Res) {
		if (!Bearer(State, Req, Res, ImageService))
		{
			return;
		}
		const FImage* Image = SourceOr404(Req, Res);
		if (!Image)
		{
			return;
		}
		if (LookUp(State, *FindType(Image->TypeName), Req.matches[2]) != Image)
		{
			SendImageNotFound(Res, "lookup", Req.matches[2]);
			return;
		}
		SendMetadata(Res, *Image);
	});
}
} // namespace DevBackend
