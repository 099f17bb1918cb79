// The two binding tables, in binding order. Names the engine calls have a
// slot; the others must be present too, so that a library is taken only when
// it is complete.
#include "engine/services/crypto/crypto_binding.h"

#include "engine/core/url_path.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_string.h"

// Zeroed until a bind fills it, so a slot that was never bound reads as null. The binding table
// below stores the addresses of these members, so the object has to stay where it is.
KvCryptoFunctions g_crypto = {};
KvTlsFunctions g_tls = {};

namespace {

// One row of a binding table: the exported symbol to look up and the place its address goes.
struct BindingEntry {
    const char *name;
    void **slot; // none: looked up, never called
};

// Lets one table hold slots of many function types by treating each as a plain pointer. That needs
// function and data pointers of the same size, as symbol lookup itself does. It also drops the
// type: a name paired with the wrong member still compiles and would call the wrong function.
template <typename Function>
void **Slot(Function &x_slot) {
    return reinterpret_cast<void **>(&x_slot);
}

// Rows are looked up from top to bottom and, apart from OBJ_NAME_do_all_sorted, the first missing
// name fails the whole bind, even when its slot is null. To call a function that has no slot yet,
// add a member to KvCryptoFunctions and name it in the existing row. Only exported symbols can be
// listed; what OpenSSL offers as a macro, such as BIO_reset, has to go through the function
// beneath it, here BIO_ctrl.
const BindingEntry kCryptoTable[] = {
    {"OPENSSL_config", nullptr},
    {"OPENSSL_init_crypto", nullptr},
    {"CRYPTO_malloc", nullptr},
    {"CRYPTO_free", nullptr},
    {"EVP_CipherInit", Slot(g_crypto.EVP_CipherInit)},
    {"EVP_CipherUpdate", Slot(g_crypto.EVP_CipherUpdate)},
    {"EVP_CipherFinal", Slot(g_crypto.EVP_CipherFinal)},
    {"EVP_CIPHER_CTX_set_key_length", Slot(g_crypto.EVP_CIPHER_CTX_set_key_length)},
    {"EVP_BytesToKey", Slot(g_crypto.EVP_BytesToKey)},
    {"EVP_get_cipherbyname", Slot(g_crypto.EVP_get_cipherbyname)},
    {"EVP_md5", Slot(g_crypto.EVP_md5)},
    {"EVP_PKEY_free", Slot(g_crypto.EVP_PKEY_free)},
    {"EVP_PKEY_get1_RSA", Slot(g_crypto.EVP_PKEY_get1_RSA)},
    {"EVP_rc4", nullptr},
    {"EVP_sha1", nullptr},
    {"EVP_add_digest", nullptr},
    {"EVP_DigestInit", nullptr},
    {"EVP_DigestUpdate", nullptr},
    {"EVP_DigestFinal", nullptr},
    {"EVP_DecryptInit", nullptr},
    {"EVP_DecryptUpdate", nullptr},
    {"EVP_DecryptFinal", nullptr},
    {"EVP_PKEY_new", nullptr},
    {"EVP_PKEY_assign", nullptr},
    {"EVP_CIPHER_key_length", Slot(g_crypto.EVP_CIPHER_key_length)},
    {"EVP_CIPHER_CTX_new", Slot(g_crypto.EVP_CIPHER_CTX_new)},
    {"EVP_CIPHER_CTX_free", Slot(g_crypto.EVP_CIPHER_CTX_free)},
    {"EVP_CIPHER_CTX_key_length", Slot(g_crypto.EVP_CIPHER_CTX_key_length)},
    {"EVP_CIPHER_CTX_block_size", Slot(g_crypto.EVP_CIPHER_CTX_block_size)},
    {"EVP_CIPHER_CTX_reset", Slot(g_crypto.EVP_CIPHER_CTX_reset)},
    {"EVP_MD_CTX_new", nullptr},
    {"EVP_MD_CTX_free", nullptr},
    {"BIO_f_md", nullptr},
    {"BIO_f_base64", nullptr},
    {"ERR_error_string", nullptr},
    {"ERR_error_string_n", Slot(g_crypto.ERR_error_string_n)},
    {"ERR_get_error", Slot(g_crypto.ERR_get_error)},
    {"ERR_get_error_line_data", nullptr},
    {"ERR_print_errors_fp", nullptr},
    {"ERR_reason_error_string", Slot(g_crypto.ERR_reason_error_string)},
    {"ERR_remove_state", nullptr},
    {"RAND_seed", Slot(g_crypto.RAND_seed)},
    {"RAND_bytes", Slot(g_crypto.RAND_bytes)},
    {"X509_EXTENSION_get_object", nullptr},
    {"X509_NAME_oneline", Slot(g_crypto.X509_NAME_oneline)},
    {"X509_NAME_get_text_by_NID", Slot(g_crypto.X509_NAME_get_text_by_NID)},
    {"X509_verify_cert_error_string", Slot(g_crypto.X509_verify_cert_error_string)},
    {"X509_get_issuer_name", Slot(g_crypto.X509_get_issuer_name)},
    {"X509_get_subject_name", Slot(g_crypto.X509_get_subject_name)},
    {"X509_get_ext_count", nullptr},
    {"X509_get_ext_d2i", Slot(g_crypto.X509_get_ext_d2i)},
    {"X509_get_pubkey", Slot(g_crypto.X509_get_pubkey)},
    {"X509_get_ext", nullptr},
    {"X509_check_private_key", nullptr},
    {"X509_free", Slot(g_crypto.X509_free)},
    {"X509_CRL_free", Slot(g_crypto.X509_CRL_free)},
    {"d2i_X509", Slot(g_crypto.d2i_X509)},
    {"i2d_X509", nullptr},
    {"d2i_X509_bio", nullptr},
    {"d2i_X509_CRL", Slot(g_crypto.d2i_X509_CRL)},
    {"d2i_PUBKEY_bio", nullptr},
    {"d2i_PrivateKey_bio", nullptr},
    {"X509_STORE_add_cert", Slot(g_crypto.X509_STORE_add_cert)},
    {"X509_STORE_add_crl", Slot(g_crypto.X509_STORE_add_crl)},
    {"X509_STORE_CTX_get_error", Slot(g_crypto.X509_STORE_CTX_get_error)},
    {"X509_STORE_CTX_get_error_depth", Slot(g_crypto.X509_STORE_CTX_get_error_depth)},
    {"X509_STORE_CTX_get_current_cert", Slot(g_crypto.X509_STORE_CTX_get_current_cert)},
    {"X509_STORE_load_locations", nullptr},
    {"X509_STORE_set_flags", nullptr},
    {"X509V3_EXT_get", nullptr},
    {"GENERAL_NAMES_free", Slot(g_crypto.GENERAL_NAMES_free)},
    {"PEM_read_bio_X509_AUX", Slot(g_crypto.PEM_read_bio_X509_AUX)},
    {"PEM_read_bio_PUBKEY", Slot(g_crypto.PEM_read_bio_PUBKEY)},
    {"PEM_read_bio_RSAPublicKey", Slot(g_crypto.PEM_read_bio_RSAPublicKey)},
    {"PEM_read_bio_PrivateKey", Slot(g_crypto.PEM_read_bio_PrivateKey)},
    {"OBJ_obj2nid", nullptr},
    {"OBJ_nid2sn", nullptr},
    {"OBJ_nid2obj", nullptr},
    {"OBJ_txt2obj", nullptr},
    {"OBJ_txt2nid", nullptr},
    {"OBJ_create", nullptr},
    {"OBJ_NAME_do_all_sorted", Slot(g_crypto.OBJ_NAME_do_all_sorted)},
    {"RSA_new", nullptr},
    {"RSA_free", Slot(g_crypto.RSA_free)},
    {"RSA_private_decrypt", Slot(g_crypto.RSA_private_decrypt)},
    {"RSA_public_encrypt", Slot(g_crypto.RSA_public_encrypt)},
    {"RSA_private_encrypt", Slot(g_crypto.RSA_private_encrypt)},
    {"RSA_public_decrypt", Slot(g_crypto.RSA_public_decrypt)},
    {"RSA_size", Slot(g_crypto.RSA_size)},
    {"RSA_set0_crt_params", nullptr},
    {"RSA_set0_factors", nullptr},
    {"RSA_set0_key", nullptr},
    {"PKCS7_dataInit", nullptr},
    {"PKCS7_dataFinal", nullptr},
    {"PKCS7_content_new", nullptr},
    {"PKCS7_add_certificate", nullptr},
    {"PKCS7_add_attribute", nullptr},
    {"PKCS7_add_signed_attribute", nullptr},
    {"PKCS7_add_signature", nullptr},
    {"PKCS7_set_type", nullptr},
    {"PKCS7_new", nullptr},
    {"PKCS7_free", nullptr},
    {"i2d_PKCS7", nullptr},
    {"d2i_PKCS7", nullptr},
    {"d2i_PKCS7_bio", nullptr},
    {"i2d_PKCS7_SIGNER_INFO", nullptr},
    {"OPENSSL_sk_num", Slot(g_crypto.OPENSSL_sk_num)},
    {"OPENSSL_sk_value", Slot(g_crypto.OPENSSL_sk_value)},
    {"OPENSSL_sk_new", Slot(g_crypto.OPENSSL_sk_new)},
    {"OPENSSL_sk_free", Slot(g_crypto.OPENSSL_sk_free)},
    {"OPENSSL_sk_push", Slot(g_crypto.OPENSSL_sk_push)},
    {"OPENSSL_sk_pop", Slot(g_crypto.OPENSSL_sk_pop)},
    {"BIO_new_file", nullptr},
    {"BIO_read", nullptr},
    {"BIO_write", nullptr},
    {"BIO_push", nullptr},
    {"BIO_new", nullptr},
    {"BIO_gets", nullptr},
    {"BIO_free", Slot(g_crypto.BIO_free)},
    {"BIO_new_mem_buf", Slot(g_crypto.BIO_new_mem_buf)},
    {"BIO_ctrl", Slot(g_crypto.BIO_ctrl)},
    {"BIO_free_all", nullptr},
    {"ASN1_item_d2i", nullptr},
    {"ASN1_item_i2d", nullptr},
    {"ASN1_item_new", nullptr},
    {"ASN1_item_free", nullptr},
    {"ASN1_mbstring_copy", nullptr},
    {"ASN1_STRING_new", nullptr},
    {"ASN1_STRING_data", nullptr},
    {"ASN1_STRING_set", nullptr},
    {"ASN1_STRING_free", nullptr},
    {"ASN1_STRING_get0_data", nullptr},
    {"ASN1_OCTET_STRING_new", nullptr},
    {"ASN1_OCTET_STRING_set", nullptr},
    {"ASN1_BIT_STRING_new", nullptr},
    {"ASN1_BIT_STRING_set_bit", nullptr},
    {"ASN1_TYPE_new", nullptr},
    {"ASN1_TYPE_free", nullptr},
    {"ASN1_NULL_new", nullptr},
    {"ASN1_BIT_STRING_it", nullptr},
    {"ASN1_IA5STRING_it", nullptr},
    {"ASN1_BMPSTRING_it", nullptr},
    {"ASN1_OCTET_STRING_it", nullptr},
    {"ASN1_ANY_it", nullptr},
    {"ASN1_OBJECT_it", nullptr},
    {"ASN1_NULL_it", nullptr},
    {"BN_new", nullptr},
    {"BN_free", nullptr},
    {"BN_set_word", nullptr},
    {"BN_bin2bn", nullptr},
    {"DH_free", nullptr},
    {"DH_new", nullptr},
    {"DH_set0_pqg", nullptr},
    {"ENGINE_by_id", nullptr},
    {"ENGINE_finish", nullptr},
    {"ENGINE_free", nullptr},
    {"ENGINE_init", nullptr},
    {"ENGINE_load_private_key", nullptr},
};

// No name is optional here, because the exception in Bind applies to a slot of the crypto table. A
// library whose TLS half is incomplete can therefore still bind the crypto table alone.
const BindingEntry kTlsTable[] = {
    {"OPENSSL_init_ssl", Slot(g_tls.OPENSSL_init_ssl)},
    {"SSL_new", Slot(g_tls.SSL_new)},
    {"SSL_free", Slot(g_tls.SSL_free)},
    {"SSL_accept", Slot(g_tls.SSL_accept)},
    {"SSL_connect", Slot(g_tls.SSL_connect)},
    {"SSL_read", Slot(g_tls.SSL_read)},
    {"SSL_write", Slot(g_tls.SSL_write)},
    {"SSL_get_error", Slot(g_tls.SSL_get_error)},
    {"SSL_clear", Slot(g_tls.SSL_clear)},
    {"SSL_set_fd", Slot(g_tls.SSL_set_fd)},
    {"SSL_shutdown", Slot(g_tls.SSL_shutdown)},
    {"SSL_set_connect_state", Slot(g_tls.SSL_set_connect_state)},
    {"SSL_set_accept_state", Slot(g_tls.SSL_set_accept_state)},
    {"SSL_get_peer_certificate", Slot(g_tls.SSL_get_peer_certificate)},
    {"SSL_get_verify_result", Slot(g_tls.SSL_get_verify_result)},
    {"SSL_get_peer_cert_chain", nullptr},
    {"SSL_get_current_cipher", nullptr},
    {"SSL_get_fd", nullptr},
    {"SSL_get_session", nullptr},
    {"SSL_get_shared_ciphers", nullptr},
    {"SSL_pending", nullptr},
    {"SSL_set_quiet_shutdown", nullptr},
    {"SSL_set_options", nullptr},
    {"SSL_check_private_key", nullptr},
    {"SSL_ctrl", Slot(g_tls.SSL_ctrl)},
    {"SSL_set_ex_data", nullptr},
    {"SSL_set_verify", nullptr},
    {"SSL_use_PrivateKey", nullptr},
    {"SSL_use_PrivateKey_file", nullptr},
    {"SSL_use_certificate_file", nullptr},
    {"SSL_CTX_new", Slot(g_tls.SSL_CTX_new)},
    {"SSL_CTX_free", Slot(g_tls.SSL_CTX_free)},
    {"SSL_CTX_set_default_verify_paths", nullptr},
    {"SSL_CTX_load_verify_locations", nullptr},
    {"SSL_CTX_set_verify", Slot(g_tls.SSL_CTX_set_verify)},
    {"SSL_CTX_set_verify_depth", Slot(g_tls.SSL_CTX_set_verify_depth)},
    {"SSL_CTX_get_cert_store", Slot(g_tls.SSL_CTX_get_cert_store)},
    {"SSL_CTX_check_private_key", nullptr},
    {"SSL_CTX_ctrl", nullptr},
    {"SSL_CTX_set_cipher_list", nullptr},
    {"SSL_CTX_set_session_id_context", nullptr},
    {"SSL_CTX_set_options", nullptr},
    {"SSL_CTX_use_certificate_file", nullptr},
    {"SSL_CTX_use_PrivateKey_file", nullptr},
    {"SSL_CTX_use_certificate_chain_file", nullptr},
    {"SSL_CIPHER_get_name", nullptr},
    {"SSL_SESSION_set_timeout", nullptr},
    {"TLS_method", Slot(g_tls.TLS_method)},
    {"TLSv1_client_method", nullptr},
    {"TLSv1_server_method", nullptr},
};

// Each table keeps the handle of its own load, although both come from the same file. Unbinding
// one therefore unloads only its own handle and leaves the other's in place.
KvSLibraryRef s_cryptoLibrary = nullptr;
KvSLibraryRef s_tlsLibrary = nullptr;

// Through the library mappings and the engine's folder only: a mapping to
// a missing file must not fall back to the engine's folder.
KvSLibraryRef LoadLibrary(void) {
    KvAutoString name;
    // Failing to make the name is treated like a missing library: the pending error is cleared and
    // the caller sees only null.
    if (!KvStringCreateWithCString(kKvCryptoLibraryName, name.OutRef())) {
        KvErrorReset();
        return nullptr;
    }
    return KvLibraryLoad(name);
}

// The row count is deduced from the array, so rows can be added without keeping a number in step.
// Success stores the handle in r_library for Unbind; failure leaves it null, which makes a later
// Unbind do nothing.
template <size_t count>
bool Bind(const BindingEntry (&table)[count], KvSLibraryRef &r_library) {
    // The old handle is overwritten, not unloaded, so a table that is already bound has to be
    // unbound before it is bound again.
    r_library = nullptr;
    KvSLibraryRef library = LoadLibrary();
    if (library == nullptr)
        return false;
    for (const BindingEntry &entry : table) {
        void *address = KvLibraryLookupSymbolWithCString(library, entry.name);
        if (address == nullptr) {
            // The one name a library may lack; an address left from an
            // earlier library would dangle.
            if (entry.slot == Slot(g_crypto.OBJ_NAME_do_all_sorted)) {
                *entry.slot = nullptr;
                // Skips the failure path below, so the bind goes on with a null slot, which
                // KvCryptoHasNameWalk reports.
                continue;
            }
            // The handle has not been stored yet, so this is the last chance to release it.
            KvLibraryUnload(library);
            return false;
        }
        // Rows without a slot have done their work once the lookup succeeded.
        if (entry.slot != nullptr)
            *entry.slot = address;
    }
    // Stored only after the last row, so a non-null handle means that the whole table was bound.
    r_library = library;
    return true;
}

// Can be called repeatedly or without a bind, since a null handle is skipped. The function slots
// keep their old addresses, so nothing may call through the table between this and the next
// successful bind.
void Unbind(KvSLibraryRef &x_library) {
    if (x_library != nullptr)
        KvLibraryUnload(x_library);
    // Without this, a second call would unload the same handle twice.
    x_library = nullptr;
}

} // namespace

// Fills g_crypto and leaves g_tls untouched. False covers both a library that did not load and one
// that lacks a required name.
bool KvCryptoLibraryBind(void) {
    return Bind(kCryptoTable, s_cryptoLibrary);
}

// Loads the library again for itself, so it does not depend on the crypto table being bound first.
// It fills only g_tls; the certificate and error functions that TLS code also needs are in
// g_crypto.
bool KvSslLibraryBind(void) {
    return Bind(kTlsTable, s_tlsLibrary);
}

// Objects made through g_crypto have to be freed before this, as their free functions are reached
// through the same slots.
void KvCryptoLibraryUnbind(void) {
    Unbind(s_cryptoLibrary);
}

// Connections and contexts have to be freed first, because SSL_free and SSL_CTX_free are slots of
// this table.
void KvSslLibraryUnbind(void) {
    Unbind(s_tlsLibrary);
}

// The handle is not kept in either static, so the unbind functions do not release it; that is left
// to the caller. The function tables stay as they were.
KvSLibraryRef KvCryptoLibraryLoad(void) {
    return LoadLibrary();
}

// Tells only whether the slot is filled: false before the first bind, and after binding a library
// that lacks the function. Check it before calling through the slot, which may be null even though
// the bind succeeded.
bool KvCryptoHasNameWalk(void) {
    return g_crypto.OBJ_NAME_do_all_sorted != nullptr;
}
