// expat's own functions, looked up past the XMPP module's wrappers of the same names, so that a
// benchmark can time expat alone against the module's guarded parse.
#pragma once

#include <expat.h>

#include <dlfcn.h>

namespace KovoBench
{
using FExpatParse = enum XML_Status(XMLCALL*)(XML_Parser, const char*, int, int);
using FExpatCreate = XML_Parser(XMLCALL*)(const XML_Char*, const XML_Memory_Handling_Suite*, const XML_Char*);
using FExpatFree = void(XMLCALL*)(XML_Parser);
using FExpatSetElementHandler = void(XMLCALL*)(XML_Parser, XML_StartElementHandler, XML_EndElementHandler);
using FExpatSetCharacterDataHandler = void(XMLCALL*)(XML_Parser, XML_CharacterDataHandler);

struct FExpat
{
	FExpatParse Parse = nullptr;
	FExpatCreate Create = nullptr;
	FExpatFree Free = nullptr;
	FExpatSetElementHandler SetElementHandler = nullptr;
	FExpatSetCharacterDataHandler SetCharacterDataHandler = nullptr;
};

// Null members where the library or a function was not found.
inline const FExpat& Expat()
{
	static const FExpat Functions = []
	{
		FExpat Result;
		if (void* Library = dlopen("libexpat.so.1", RTLD_NOW | RTLD_NOLOAD))
		{
			Result.Parse = reinterpret_cast<FExpatParse>(dlsym(Library, "XML_Parse"));
			Result.Create = reinterpret_cast<FExpatCreate>(dlsym(Library, "XML_ParserCreate_MM"));
			Result.Free = reinterpret_cast<FExpatFree>(dlsym(Library, "XML_ParserFree"));
			Result.SetElementHandler = reinterpret_cast<FExpatSetElementHandler>(dlsym(Library, "XML_SetElementHandler"));
			Result.SetCharacterDataHandler = reinterpret_cast<FExpatSetCharacterDataHandler>(dlsym(Library, "XML_SetCharacterDataHandler"));
		}
		return Result;
	}();
	return Functions;
}
} // namespace KovoBench
