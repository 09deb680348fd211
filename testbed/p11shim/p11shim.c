/* PKCS#11 shim for the tests.
 *
 * Forwards every call to SoftHSM2 and bends only what a test asks for, in a
 * configuration file named by the environment variable VAKI_P11SHIM_CONF.
 * The file is read again at every C_GetFunctionList and C_Initialize (the
 * library under test loads and unloads the module for each session). One
 * "key=value" per line, the value taken as it stands; "#" starts a comment:
 *
 *   module=/usr/lib/softhsm/libsofthsm2.so    the module to forward to
 *   slot.0.description=Reader A                slotDescription of slot 0,
 *                                              blank-padded to 64 bytes
 *   slot.0.description.hex=5265616465720009    the same given as hexadecimal
 *                                              bytes (for NUL, tab, newline)
 *   token.0.flags.set=0x40000                  flags added to the token info
 *   token.0.flags.clear=0x8                    flags removed from it
 *   token.0.manufacturer=Società Tecnè         manufacturerID of the token
 *                                              info, bytes as written (UTF-8),
 *                                              blank-padded to 32 bytes
 *   token.0.model=Modèl                        its model, padded to 16 bytes
 *   fail.C_Login=0xa4                          the call returns this CK_RV
 *                                              without reaching SoftHSM2
 *   failonce.C_GetSlotList=0x30                the same, for the first call
 *                                              only
 *   functionlist.null=1                        C_GetFunctionList answers
 *                                              CKR_OK with no list
 *   record=/tmp/x/calls                        appends the name of every
 *                                              call below to this file, one
 *                                              a line, across module loads
 *   failat=7,0x32                              the 7th recorded call (counted
 *                                              in the record file, from 1)
 *                                              returns this CK_RV
 *   observe=0x55d0c0ffee00                     the address of a function
 *                                              void (const char* call) of
 *                                              the process that loaded the
 *                                              shim: called with the name of
 *                                              every recorded call, as it is
 *                                              made, on its thread (a test
 *                                              looks at its own state there)
 *   hold.C_Sign=/tmp/x/held                    C_Sign creates this file and
 *                                              waits while it exists (two
 *                                              minutes at most): a test acts
 *                                              on a process known to be
 *                                              waiting for its signature
 *
 * Slots are presented as 0, 1, ... (SoftHSM2's own ids are large random
 * numbers): initialised tokens in the order of their labels, then the free
 * slot. fail.<name> and failonce.<name> apply to C_GetFunctionList, C_Initialize, C_Finalize
 * (which still finalises SoftHSM2 so that the process stays usable),
 * C_GetSlotList, C_GetSlotInfo, C_GetTokenInfo, C_OpenSession,
 * C_CloseSession, C_Login, C_Logout, C_InitPIN, C_SetPIN, C_FindObjectsInit,
 * C_FindObjects, C_FindObjectsFinal, C_GetAttributeValue, C_SignInit and
 * C_Sign.
 */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <p11-kit/pkcs11.h>

/* Marks the one function that is looked up by name. The other functions are static and are reached
   through the pointers in shim_list. */
#define SHIM_EXPORT __attribute__((visibility("default")))
/* Bounds the per-slot settings, the slot map and the arrays refresh_slots() hands to SoftHSM2, so
   these must grow together. */
#define MAX_SLOTS 32
/* Further fail and failonce lines beyond this number are dropped without a message. */
#define MAX_FAILURES 32
#define DEFAULT_MODULE "/usr/lib/softhsm/libsofthsm2.so"

/* What the configuration changes for one slot, indexed by the shim's slot number and not by
   SoftHSM2's id. The has_ members tell "not set" from "set to an empty value", which gives a field
   of blanks. The text arrays are fixed-width PKCS#11 fields without a terminating NUL. */
struct slot_override
{
    int has_description;
    unsigned char description[64];
    CK_FLAGS set_flags;
    CK_FLAGS clear_flags;
    int has_manufacturer;
    unsigned char manufacturer[32];
    int has_model;
    unsigned char model[16];
};

struct failure
{
    char call[40];
    CK_RV rv;
    int once; /* fails the first call only */
    /* Set at the first match. It lives in config, so read_config() clears it along with everything
       else. */
    int used;
};

/* The settings now in force. An empty string, a zero or a null pointer means the feature is off,
   which is why read_config() can start from zeroed memory. */
static struct
{
    char module[1024];
    struct slot_override slots[MAX_SLOTS];
    struct failure failures[MAX_FAILURES];
    size_t failure_count;
    int null_function_list;
    char record[1024];
    unsigned long fail_at;
    CK_RV fail_at_rv;
    char hold_sign[1024];
    void (*observer)(const char* call);
} config;

static void* real_handle;
/* SoftHSM2's own function list. The shim's internal queries go through it directly, so they are
   neither recorded nor made to fail. */
static CK_FUNCTION_LIST* real;
/* A copy of SoftHSM2's list with the shim's functions put in. Callers get a pointer to this static
   object, so it is valid only while the shim stays loaded. */
static CK_FUNCTION_LIST shim_list;
/* The index is the slot number callers see, the value is SoftHSM2's id. The first slot_count
   entries are valid, as refresh_slots() last left them. */
static CK_SLOT_ID slot_map[MAX_SLOTS];
static CK_ULONG slot_count;

/* ------------------------------------------------------------ configuration */

static void copy_text(char* to, size_t size, const char* from)
{
    size_t length = strlen(from);
    /* One byte is kept back for the NUL, so a 1024-byte buffer takes at most 1023 bytes of text. */
    if (length >= size)
        length = size - 1;
    memcpy(to, from, length);
    to[length] = '\0';
}

/* A PKCS#11 text field: the bytes as given, cut at its width, then blanks. */
static void pad_field(unsigned char* field, size_t width, const char* value)
{
    size_t length = strlen(value);
    if (length > width)
        length = width;
    /* Blanks go in first and the value over them: "Reader A" in a 64-byte field gives 8 bytes of
       text and 56 blanks. No NUL is written. */
    memset(field, ' ', width);
    memcpy(field, value, length);
}

/* Stores one key and value in config. Exact names are tried first, then the fail prefixes, then
   the numbered slot and token keys; an unknown key is ignored. For a repeated key the last line
   wins, except for failures, which add up in the order of the file. */
static void apply_setting(const char* key, const char* value)
{
    if (strcmp(key, "module") == 0) {
        copy_text(config.module, sizeof config.module, value);
        return;
    }
    if (strcmp(key, "functionlist.null") == 0) {
        config.null_function_list = atoi(value) != 0;
        return;
    }
    if (strcmp(key, "record") == 0) {
        copy_text(config.record, sizeof config.record, value);
        return;
    }
    if (strcmp(key, "observe") == 0) {
        /* The address is read as hexadecimal with or without a leading 0x. It is meaningful only
           inside the process that wrote it. */
        config.observer = (void (*)(const char*))(uintptr_t)strtoull(value, NULL, 16);
        return;
    }
    if (strcmp(key, "hold.C_Sign") == 0) {
        copy_text(config.hold_sign, sizeof config.hold_sign, value);
        return;
    }
    if (strcmp(key, "failat") == 0) {
        char* rest = NULL;
        /* For "7,0x32" the decimal parse stops at the comma, giving call 7, and the text after the
           comma gives 0x32. Without a comma the value is 0, which is CKR_OK: the call then reports
           success without being forwarded. */
        config.fail_at = strtoul(value, &rest, 10);
        config.fail_at_rv = (rest != NULL && *rest == ',') ? strtoul(rest + 1, NULL, 0) : 0;
        return;
    }
    /* "failonce." does not begin with "fail." (its fifth character is "o"), so the two prefixes
       cannot be confused. The offsets 9 and 5 below are their lengths. */
    const int once = strncmp(key, "failonce.", 9) == 0;
    if (once || strncmp(key, "fail.", 5) == 0) {
        if (config.failure_count < MAX_FAILURES) {
            struct failure* f = &config.failures[config.failure_count++];
            copy_text(f->call, sizeof f->call, key + (once ? 9 : 5));
            /* Base 0 accepts both 0xa4 and the decimal 164. */
            f->rv = strtoul(value, NULL, 0);
            f->once = once;
        }
        return;
    }

    const int is_slot = strncmp(key, "slot.", 5) == 0;
    const int is_token = strncmp(key, "token.", 6) == 0;
    if (!is_slot && !is_token)
        return;
    char* rest = NULL;
    /* Parses the number and leaves rest at what follows: "slot.0.description" gives index 0 and
       ".description", which the comparisons below expect with its leading dot. */
    const unsigned long index = strtoul(key + (is_slot ? 5 : 6), &rest, 10);
    if (index >= MAX_SLOTS || rest == NULL)
        return;
    struct slot_override* slot = &config.slots[index];
    if (is_slot && strcmp(rest, ".description") == 0) {
        pad_field(slot->description, sizeof slot->description, value);
        slot->has_description = 1;
    } else if (is_slot && strcmp(rest, ".description.hex") == 0) {
        memset(slot->description, ' ', sizeof slot->description);
        /* Each pair of digits makes one byte, so 16 digits fill 8 bytes and the other 56 stay
           blank. The first digit is tested before the second, so the loop never reads past the
           terminating NUL; a lone last digit is ignored. */
        for (size_t i = 0; i < sizeof slot->description && value[2 * i] && value[2 * i + 1]; ++i) {
            const char pair[3] = {value[2 * i], value[2 * i + 1], '\0'};
            slot->description[i] = (unsigned char)strtoul(pair, NULL, 16);
        }
        slot->has_description = 1;
    } else if (is_token && strcmp(rest, ".flags.set") == 0) {
        slot->set_flags = strtoul(value, NULL, 0);
    } else if (is_token && strcmp(rest, ".flags.clear") == 0) {
        slot->clear_flags = strtoul(value, NULL, 0);
    } else if (is_token && strcmp(rest, ".manufacturer") == 0) {
        pad_field(slot->manufacturer, sizeof slot->manufacturer, value);
        slot->has_manufacturer = 1;
    } else if (is_token && strcmp(rest, ".model") == 0) {
        pad_field(slot->model, sizeof slot->model, value);
        slot->has_model = 1;
    }
}

/* Rebuilds config from the file. Clearing it first makes settings that have gone from the file
   stop applying. With no variable, or a file that cannot be opened, the shim merely forwards to
   the default module. */
static void read_config(void)
{
    memset(&config, 0, sizeof config);
    copy_text(config.module, sizeof config.module, DEFAULT_MODULE);

    const char* path = getenv("VAKI_P11SHIM_CONF");
    if (path == NULL || *path == '\0')
        return;
    FILE* file = fopen(path, "r");
    if (file == NULL)
        return;
    char line[1024];
    while (fgets(line, sizeof line, file) != NULL) {
        line[strcspn(line, "\r\n")] = '\0';
        if (line[0] == '#' || line[0] == '\0')
            continue;
        /* Splits at the first equals sign, so a value may itself contain further ones. */
        char* equals = strchr(line, '=');
        if (equals == NULL)
            continue;
        *equals = '\0';
        apply_setting(line, equals + 1);
    }
    fclose(file);
}

/* Appends the call to the record file; its number there (from 1), or 0
 * when nothing is recorded. The file, not the shim, keeps the count: the
 * library unloads the shim after every session. */
static unsigned long record_call(const char* call)
{
    if (config.record[0] == '\0')
        return 0;
    /* One line stands for one call. With six lines in the file this call is number 7, the one that
       failat=7 selects. A missing file counts as empty, so removing it starts the numbering again. */
    unsigned long count = 0;
    FILE* file = fopen(config.record, "r");
    if (file != NULL) {
        int c;
        while ((c = fgetc(file)) != EOF)
            if (c == '\n')
                ++count;
        fclose(file);
    }
    file = fopen(config.record, "a");
    if (file == NULL)
        return 0;
    fprintf(file, "%s\n", call);
    fclose(file);
    /* Called after the file is closed, so an observer that reads the record already finds this
       call in it. Nothing is observed when there is no record file or it cannot be opened. */
    if (config.observer != NULL)
        config.observer(call);
    return count + 1;
}

/* Decides whether the named call must fail, and with which value; rv is written only when the
   answer is 1. The call is recorded first, so calls that are made to fail appear in the record and
   count too. */
static int failing(const char* call, CK_RV* rv)
{
    const unsigned long index = record_call(call);
    /* Number 0 means "not recorded" and must not match a fail_at left at 0. This test comes before
       the named failures, so a failonce entry is not used up by a call that fails here. */
    if (index != 0 && index == config.fail_at) {
        *rv = config.fail_at_rv;
        return 1;
    }
    for (size_t i = 0; i < config.failure_count; ++i) {
        struct failure* f = &config.failures[i];
        /* The first usable entry wins. With failonce.C_Login=0x30 followed by fail.C_Login=0xa4,
           the first login gets 0x30, the entry is then skipped, and later logins get 0xa4. */
        if (strcmp(f->call, call) == 0 && !(f->once && f->used)) {
            f->used = 1;
            *rv = f->rv;
            return 1;
        }
    }
    return 0;
}

/* Returns from the function that uses it, so whatever must happen even on a chosen failure has to
   stand before it. */
#define FAIL_IF_ASKED(call)                                                                        \
    do {                                                                                           \
        CK_RV chosen_rv;                                                                           \
        if (failing(call, &chosen_rv))                                                             \
            return chosen_rv;                                                                      \
    } while (0)

/* ------------------------------------------------------------ slot numbers */

struct slot_entry
{
    CK_SLOT_ID id;
    int initialized;
    unsigned char label[32];
    CK_ULONG position;
};

/* Order for qsort: initialised tokens first, then by label bytes. Labels are blank-padded, so
   "CNS" sorts before "CNS2", a blank being smaller than "2". */
static int compare_slots(const void* a, const void* b)
{
    const struct slot_entry* x = a;
    const struct slot_entry* y = b;
    if (x->initialized != y->initialized)
        return x->initialized ? -1 : 1;
    const int by_label = memcmp(x->label, y->label, sizeof x->label);
    if (by_label != 0)
        return by_label;
    /* qsort need not keep equal elements in order, so slots with the same label are told apart by
       their place in SoftHSM2's list. */
    return x->position < y->position ? -1 : (x->position > y->position);
}

/* Rebuilds the slot map from SoftHSM2's present slots. On failure the former map stays as it was.
   Numbers follow the labels, so a token initialised in the meantime can move the others to new
   numbers. */
static CK_RV refresh_slots(void)
{
    CK_SLOT_ID ids[MAX_SLOTS];
    /* Goes in as the capacity of ids and comes back as the number of slots. With more than 32
       slots SoftHSM2 answers CKR_BUFFER_TOO_SMALL, which is passed on. */
    CK_ULONG count = MAX_SLOTS;
    CK_RV rv = real->C_GetSlotList(CK_FALSE, ids, &count);
    if (rv != CKR_OK)
        return rv;

    struct slot_entry entries[MAX_SLOTS];
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_TOKEN_INFO token;
        memset(&token, 0, sizeof token);
        entries[i].id = ids[i];
        entries[i].position = i;
        /* These defaults stand when the token info cannot be read: the slot is then sorted with
           the uninitialised ones, behind the tokens. */
        entries[i].initialized = 0;
        memset(entries[i].label, ' ', sizeof entries[i].label);
        if (real->C_GetTokenInfo(ids[i], &token) == CKR_OK) {
            entries[i].initialized = (token.flags & CKF_TOKEN_INITIALIZED) != 0;
            memcpy(entries[i].label, token.label, sizeof entries[i].label);
        }
    }
    qsort(entries, count, sizeof entries[0], compare_slots);
    for (CK_ULONG i = 0; i < count; ++i)
        slot_map[i] = entries[i].id;
    slot_count = count;
    return CKR_OK;
}

/* Translates a caller's slot number. Until the first refresh slot_count is 0, so every number is
   refused. */
static CK_RV to_real(CK_SLOT_ID shim_id, CK_SLOT_ID* real_id)
{
    if (shim_id >= slot_count)
        return CKR_SLOT_ID_INVALID;
    *real_id = slot_map[shim_id];
    return CKR_OK;
}

/* The reverse of to_real(). An id that is not in the map is returned unchanged. */
static CK_SLOT_ID to_shim(CK_SLOT_ID real_id)
{
    for (CK_ULONG i = 0; i < slot_count; ++i)
        if (slot_map[i] == real_id)
            return i;
    return real_id;
}

/* Declares real_id in the caller's scope, outside the do block, so that the code after it can use
   it. Like FAIL_IF_ASKED it returns from the enclosing function. Where both are used the failure
   comes first, so it applies to an invalid slot number too. */
#define MAP_SLOT(shim_id, real_id)                                                                 \
    CK_SLOT_ID real_id;                                                                            \
    do {                                                                                           \
        CK_RV map_rv = to_real(shim_id, &real_id);                                                 \
        if (map_rv != CKR_OK)                                                                      \
            return map_rv;                                                                         \
    } while (0)

/* ------------------------------------------------------------ calls */

static CK_RV shim_Initialize(void* args)
{
    /* Must come before the failure test, so that a setting written since the last read decides
       about this very call. */
    read_config();
    FAIL_IF_ASKED("C_Initialize");
    CK_RV rv = real->C_Initialize(args);
    /* Gives callers valid slot numbers even if they open a session without listing the slots
       first. */
    if (rv == CKR_OK)
        refresh_slots();
    return rv;
}

static CK_RV shim_Finalize(void* reserved)
{
    /* Forwarded before the test below, because the macro may return at once. */
    CK_RV rv = real->C_Finalize(reserved);
    FAIL_IF_ASKED("C_Finalize");
    return rv;
}

/* Follows the PKCS#11 two-call pattern: a null list asks for the number, a second call fetches the
   ids. Both calls are recorded and counted, so a failonce entry hits the size query if that comes
   first. */
static CK_RV shim_GetSlotList(CK_BBOOL token_present, CK_SLOT_ID* list, CK_ULONG* count)
{
    FAIL_IF_ASKED("C_GetSlotList");
    if (count == NULL)
        return CKR_ARGUMENTS_BAD;
    /* Picks up tokens initialised since the last listing, which C_InitToken by itself does not
       bring into the map. */
    CK_RV rv = refresh_slots();
    if (rv != CKR_OK)
        return rv;

    CK_SLOT_ID present[MAX_SLOTS];
    CK_ULONG n = 0;
    for (CK_ULONG i = 0; i < slot_count; ++i) {
        if (token_present) {
            CK_SLOT_INFO info;
            if (real->C_GetSlotInfo(slot_map[i], &info) != CKR_OK ||
                (info.flags & CKF_TOKEN_PRESENT) == 0)
                continue;
        }
        /* The number is the position in the map, not in this filtered list: if slot 1 has no
           token, the caller gets 0 and 2. */
        present[n++] = i;
    }
    if (list == NULL) {
        *count = n;
        return CKR_OK;
    }
    /* The needed number is reported as well, so the caller can retry with a larger list. */
    if (*count < n) {
        *count = n;
        return CKR_BUFFER_TOO_SMALL;
    }
    memcpy(list, present, n * sizeof present[0]);
    *count = n;
    return CKR_OK;
}

static CK_RV shim_GetSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO* info)
{
    FAIL_IF_ASKED("C_GetSlotInfo");
    MAP_SLOT(slot, real_slot);
    CK_RV rv = real->C_GetSlotInfo(real_slot, info);
    /* Settings are looked up by the shim's number, the real call by SoftHSM2's id. The whole
       64-byte field is replaced. */
    if (rv == CKR_OK && slot < MAX_SLOTS && config.slots[slot].has_description)
        memcpy(info->slotDescription, config.slots[slot].description, sizeof info->slotDescription);
    return rv;
}

static CK_RV shim_GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO* info)
{
    FAIL_IF_ASKED("C_GetTokenInfo");
    MAP_SLOT(slot, real_slot);
    CK_RV rv = real->C_GetTokenInfo(real_slot, info);
    if (rv == CKR_OK && slot < MAX_SLOTS) {
        const struct slot_override* o = &config.slots[slot];
        /* Clearing comes before setting, so a flag named in both ends up set. With clear 0x8 and
           set 0x40000, flags 0x40d become 0x405 and then 0x40405. Only the report changes: a token
           shown as locked still accepts a login unless C_Login is made to fail. */
        info->flags &= ~o->clear_flags;
        info->flags |= o->set_flags;
        if (o->has_manufacturer)
            memcpy(info->manufacturerID, o->manufacturer, sizeof info->manufacturerID);
        if (o->has_model)
            memcpy(info->model, o->model, sizeof info->model);
    }
    return rv;
}

/* Wrapped only to translate the slot number; such calls are neither recorded nor made to fail. The
   same holds for the other wrappers that have no failure test. */
static CK_RV shim_GetMechanismList(CK_SLOT_ID slot, CK_MECHANISM_TYPE* list, CK_ULONG* count)
{
    MAP_SLOT(slot, real_slot);
    return real->C_GetMechanismList(real_slot, list, count);
}

static CK_RV shim_GetMechanismInfo(CK_SLOT_ID slot, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO* info)
{
    MAP_SLOT(slot, real_slot);
    return real->C_GetMechanismInfo(real_slot, type, info);
}

static CK_RV shim_InitToken(CK_SLOT_ID slot, CK_UTF8CHAR* pin, CK_ULONG length, CK_UTF8CHAR* label)
{
    MAP_SLOT(slot, real_slot);
    /* The map is left alone here, so the caller's slot numbers keep their meaning until the next
       C_GetSlotList or C_Initialize. */
    return real->C_InitToken(real_slot, pin, length, label);
}

static CK_RV shim_OpenSession(CK_SLOT_ID slot, CK_FLAGS flags, void* application, CK_NOTIFY notify,
                              CK_SESSION_HANDLE* session)
{
    FAIL_IF_ASKED("C_OpenSession");
    MAP_SLOT(slot, real_slot);
    /* The session handle is SoftHSM2's own and is handed out as it is, so the calls that take a
       session need no translation. */
    return real->C_OpenSession(real_slot, flags, application, notify, session);
}

static CK_RV shim_CloseSession(CK_SESSION_HANDLE session)
{
    /* A chosen failure leaves the real session open, as the call is not forwarded. */
    FAIL_IF_ASKED("C_CloseSession");
    return real->C_CloseSession(session);
}

static CK_RV shim_CloseAllSessions(CK_SLOT_ID slot)
{
    MAP_SLOT(slot, real_slot);
    return real->C_CloseAllSessions(real_slot);
}

static CK_RV shim_GetSessionInfo(CK_SESSION_HANDLE session, CK_SESSION_INFO* info)
{
    CK_RV rv = real->C_GetSessionInfo(session, info);
    if (rv == CKR_OK)
        info->slotID = to_shim(info->slotID);
    return rv;
}

static CK_RV shim_WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID* slot, void* reserved)
{
    CK_RV rv = real->C_WaitForSlotEvent(flags, slot, reserved);
    if (rv == CKR_OK && slot != NULL)
        *slot = to_shim(*slot);
    return rv;
}

static CK_RV shim_Login(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR* pin,
                        CK_ULONG length)
{
    /* A chosen failure returns before the PIN is tried, so it does not count as a wrong try on the
       token. */
    FAIL_IF_ASKED("C_Login");
    return real->C_Login(session, user, pin, length);
}

static CK_RV shim_Logout(CK_SESSION_HANDLE session)
{
    FAIL_IF_ASKED("C_Logout");
    return real->C_Logout(session);
}

static CK_RV shim_InitPIN(CK_SESSION_HANDLE session, CK_UTF8CHAR* pin, CK_ULONG length)
{
    FAIL_IF_ASKED("C_InitPIN");
    return real->C_InitPIN(session, pin, length);
}

static CK_RV shim_SetPIN(CK_SESSION_HANDLE session, CK_UTF8CHAR* old_pin, CK_ULONG old_length,
                         CK_UTF8CHAR* new_pin, CK_ULONG new_length)
{
    /* A chosen failure leaves the token's PIN as it was. */
    FAIL_IF_ASKED("C_SetPIN");
    return real->C_SetPIN(session, old_pin, old_length, new_pin, new_length);
}

static CK_RV shim_FindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE* templ, CK_ULONG count)
{
    FAIL_IF_ASKED("C_FindObjectsInit");
    return real->C_FindObjectsInit(session, templ, count);
}

static CK_RV shim_FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE* objects,
                              CK_ULONG max_count, CK_ULONG* count)
{
    FAIL_IF_ASKED("C_FindObjects");
    return real->C_FindObjects(session, objects, max_count, count);
}

static CK_RV shim_FindObjectsFinal(CK_SESSION_HANDLE session)
{
    FAIL_IF_ASKED("C_FindObjectsFinal");
    return real->C_FindObjectsFinal(session);
}

static CK_RV shim_GetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                    CK_ATTRIBUTE* templ, CK_ULONG count)
{
    /* Asking for the lengths and fetching the values are separate calls, each with its own number
       in the record; this matters when choosing n for failat. */
    FAIL_IF_ASKED("C_GetAttributeValue");
    return real->C_GetAttributeValue(session, object, templ, count);
}

static CK_RV shim_SignInit(CK_SESSION_HANDLE session, CK_MECHANISM* mechanism, CK_OBJECT_HANDLE key)
{
    FAIL_IF_ASKED("C_SignInit");
    return real->C_SignInit(session, mechanism, key);
}

static CK_RV shim_Sign(CK_SESSION_HANDLE session, CK_BYTE* data, CK_ULONG data_length,
                       CK_BYTE* signature, CK_ULONG* signature_length)
{
    /* The wait comes before failing(), so a held C_Sign enters the record only once it is
       released. */
    if (config.hold_sign[0] != '\0') {
        FILE* marker = fopen(config.hold_sign, "w");
        if (marker != NULL)
            fclose(marker);
        const struct timespec pause = {0, 10 * 1000 * 1000};
        /* 12000 pauses of 10 ms make the two minutes. If the marker could not be created, access()
           fails at once and there is no wait. */
        for (int waited = 0; waited < 12000 && access(config.hold_sign, F_OK) == 0; ++waited)
            nanosleep(&pause, NULL);
    }
    CK_RV chosen_rv;
    if (failing("C_Sign", &chosen_rv)) {
        /* The failure ends the operation, as a failing module's would. */
        CK_BYTE scratch[1024];
        /* The caller may have passed a null or short buffer, and with those C_Sign leaves the
           operation active. A real buffer of 1024 bytes, enough for an RSA signature of 8192 bits,
           lets it finish. The caller's signature and length are not touched. */
        CK_ULONG scratch_length = sizeof scratch;
        real->C_Sign(session, data, data_length, scratch, &scratch_length);
        return chosen_rv;
    }
    return real->C_Sign(session, data, data_length, signature, signature_length);
}

/* ------------------------------------------------------------ loading */

static int load_real(void)
{
    /* The module is chosen once per load of the shim; a changed module setting takes effect only
       after the shim has been unloaded and loaded again. */
    if (real != NULL)
        return 1;
    /* Kept loaded for the life of the process: SoftHSM2 does not expect to be
     * unloaded and loaded again, while this shim is, at every session. */
    real_handle = dlopen(config.module, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (real_handle == NULL)
        return 0;
    /* Converted through an integer because ISO C defines no direct conversion from an object
       pointer to a function pointer. */
    CK_C_GetFunctionList get_list =
        (CK_C_GetFunctionList)(uintptr_t)dlsym(real_handle, "C_GetFunctionList");
    CK_FUNCTION_LIST* list = NULL;
    if (get_list == NULL || get_list(&list) != CKR_OK || list == NULL)
        return 0;
    real = list;

    /* Starting from a copy keeps SoftHSM2's version and its functions for whatever is not replaced
       below; those calls bypass the shim. Any function that takes or returns a slot number has to
       be replaced, or it would work with SoftHSM2's ids. */
    shim_list = *real;
    shim_list.C_Initialize = shim_Initialize;
    shim_list.C_Finalize = shim_Finalize;
    /* Otherwise a caller asking the list for its function list would get SoftHSM2's own and leave
       the shim. */
    shim_list.C_GetFunctionList = C_GetFunctionList;
    shim_list.C_GetSlotList = shim_GetSlotList;
    shim_list.C_GetSlotInfo = shim_GetSlotInfo;
    shim_list.C_GetTokenInfo = shim_GetTokenInfo;
    shim_list.C_GetMechanismList = shim_GetMechanismList;
    shim_list.C_GetMechanismInfo = shim_GetMechanismInfo;
    shim_list.C_InitToken = shim_InitToken;
    shim_list.C_OpenSession = shim_OpenSession;
    shim_list.C_CloseSession = shim_CloseSession;
    shim_list.C_CloseAllSessions = shim_CloseAllSessions;
    shim_list.C_GetSessionInfo = shim_GetSessionInfo;
    shim_list.C_WaitForSlotEvent = shim_WaitForSlotEvent;
    shim_list.C_Login = shim_Login;
    shim_list.C_Logout = shim_Logout;
    shim_list.C_InitPIN = shim_InitPIN;
    shim_list.C_SetPIN = shim_SetPIN;
    shim_list.C_FindObjectsInit = shim_FindObjectsInit;
    shim_list.C_FindObjects = shim_FindObjects;
    shim_list.C_FindObjectsFinal = shim_FindObjectsFinal;
    shim_list.C_GetAttributeValue = shim_GetAttributeValue;
    shim_list.C_SignInit = shim_SignInit;
    shim_list.C_Sign = shim_Sign;
    return 1;
}

SHIM_EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST** list)
{
    read_config();
    FAIL_IF_ASKED("C_GetFunctionList");
    if (list == NULL)
        return CKR_ARGUMENTS_BAD;
    /* Tested before loading, so this answer does not depend on SoftHSM2 being installed. */
    if (config.null_function_list) {
        *list = NULL;
        return CKR_OK;
    }
    if (!load_real())
        return CKR_GENERAL_ERROR;
    *list = &shim_list;
    return CKR_OK;
}

/* Runs when the shim is unloaded or the process ends. Because of RTLD_NODELETE, dlclose() only
   gives back the reference: SoftHSM2 stays in memory, and the next load of the shim opens the same
   copy. */
__attribute__((destructor)) static void unload_real(void)
{
    if (real_handle != NULL)
        dlclose(real_handle);
}
