#include "app/i18n/texts.hpp"

#include <unordered_map>

namespace orvex::i18n {
namespace {

// Key, Arabic, English, French. The Arabic mixes Modern Standard Arabic with colloquial
// Egyptian where the program talks to the user; placeholders are {n} (a count) and {v} (a
// version).
constexpr Text kTexts[] = {
    {"app_title", "مدير تحميلات بلمارو", "Orvex Download Manager", "Orvex Download Manager"},
    {"add_url", "إضافة رابط", "Add URL", "Ajouter une URL"},
    {"add_video", "فيديو", "Video", "Vidéo"},
    {"pause", "إيقاف مؤقت", "Pause", "Pause"},
    {"resume", "استكمال", "Resume", "Reprendre"},
    {"pause_all", "إيقاف الكل مؤقتًا", "Pause all", "Tout mettre en pause"},
    {"resume_all", "استكمال الكل", "Resume all", "Tout reprendre"},
    {"remove", "إزالة", "Remove", "Retirer"},
    {"cancel_dl", "إلغاء التحميل", "Cancel download", "Annuler le téléchargement"},
    {"open_file", "فتح الملف", "Open file", "Ouvrir le fichier"},
    {"open_folder", "فتح المجلد", "Open folder", "Ouvrir le dossier"},
    {"copy_link", "نسخ الرابط", "Copy link", "Copier le lien"},
    {"refresh_link", "تحديث الرابط (منتهي الصلاحية)", "Refresh link (expired)",
     "Actualiser le lien (expiré)"},
    {"keep_site_cookies", "إرسال كوكيز الموقع ده للعنوان الجديد",
     "Send this site's cookies to the new address",
     "Envoyer les cookies de ce site à la nouvelle adresse"},
    {"retry", "إعادة المحاولة", "Retry", "Réessayer"},
    {"move_up", "تحريك لأعلى", "Move up", "Monter"},
    {"move_down", "تحريك لأسفل", "Move down", "Descendre"},
    {"delete_with_file", "حذف مع الملف", "Delete including the file", "Supprimer avec le fichier"},
    {"settings", "الإعدادات", "Settings", "Paramètres"},
    {"search", "ابحث في التحميلات...", "Search downloads...",
     "Rechercher dans les téléchargements..."},
    {"all", "كل التحميلات", "All downloads", "Tous les téléchargements"},
    {"active", "النشطة", "Active", "Actifs"},
    {"queued", "في الانتظار", "Queued", "En attente"},
    {"paused", "متوقف مؤقتًا", "Paused", "En pause"},
    {"completed", "مكتمل", "Completed", "Terminé"},
    {"errors", "الفاشلة", "Failed", "Échecs"},
    {"downloading", "جارٍ التحميل", "Downloading", "En téléchargement"},
    {"error", "خطأ", "Error", "Erreur"},
    {"cat_video", "فيديو", "Video", "Vidéo"},
    {"cat_audio", "صوت", "Audio", "Audio"},
    {"cat_archives", "ملفات مضغوطة", "Archives", "Archives"},
    {"cat_documents", "مستندات", "Documents", "Documents"},
    {"cat_programs", "برامج", "Programs", "Programmes"},
    {"cat_images", "صور", "Images", "Images"},
    {"cat_other", "أخرى", "Other", "Autres"},
    {"status_filter", "الحالة", "Status", "État"},
    {"type_filter", "النوع", "Type", "Type"},
    {"col_name", "الاسم", "Name", "Nom"},
    {"col_size", "الحجم", "Size", "Taille"},
    {"col_progress", "التقدم", "Progress", "Progression"},
    {"col_speed", "السرعة", "Speed", "Vitesse"},
    {"col_eta", "المتبقي", "ETA", "Temps restant"},
    {"col_status", "الحالة", "Status", "État"},
    {"col_added", "تاريخ الإضافة", "Added", "Ajouté le"},
    {"speed", "السرعة", "Speed", "Vitesse"},
    {"session", "الجلسة", "Session", "Session"},
    {"today", "اليوم", "Today", "Aujourd'hui"},
    {"total", "الإجمالي", "Total", "Total"},
    {"free", "المساحة الفارغة", "Free space", "Espace libre"},
    {"list_unsaved", "تعذّر حفظ القائمة (هل القرص ممتلئ؟). لم يضع شيء: ستُحفظ حين تتوفر مساحة.",
     "The list could not be saved (is the disk full?). Nothing is lost: it is saved once there "
     "is room.",
     "La liste n'a pas pu être enregistrée (disque plein ?). Rien n'est perdu : elle sera "
     "enregistrée dès qu'il y aura de la place."},
    {"queue_n", "في الانتظار", "queued", "en attente"},
    {"active_n", "نشط", "active", "en cours"},
    {"add_title", "إضافة تحميل", "Add download", "Ajouter un téléchargement"},
    {"urls", "الرابط (أو أكتر من رابط، كل رابط في سطر)", "URL (or several, one per line)",
     "URL (ou plusieurs, une par ligne)"},
    {"check", "فحص الرابط", "Check link", "Vérifier le lien"},
    {"file_name", "اسم الملف", "File name", "Nom du fichier"},
    {"save_to", "الحفظ في", "Save to", "Enregistrer dans"},
    {"browse", "استعراض...", "Browse...", "Parcourir..."},
    {"connections", "عدد الاتصالات", "Connections", "Connexions"},
    {"start_now", "ابدأ دلوقتي", "Start now", "Démarrer maintenant"},
    {"only_queue", "إضافة متوقف مؤقتًا (ابدأ بعدين)", "Add paused (start later)",
     "Ajouter en pause (démarrer plus tard)"},
    {"schedule_at", "ابدأ في وقت محدد", "Start at a set time", "Démarrer à une heure précise"},
    {"sha_optional", "SHA-256 للتحقق (اختياري)", "SHA-256 to verify (optional)",
     "SHA-256 à vérifier (facultatif)"},
    {"ok", "موافق", "OK", "OK"},
    {"cancel", "إلغاء", "Cancel", "Annuler"},
    {"checking", "جارٍ الفحص...", "Checking...", "Vérification..."},
    {"info_size", "الحجم", "Size", "Taille"},
    {"info_resume", "الاستكمال والتقسيم", "Resume & splitting", "Reprise et découpage"},
    {"yes", "مدعوم", "supported", "pris en charge"},
    {"no", "غير مدعوم (اتصال واحد، بدون استكمال)", "not supported (single connection, no resume)",
     "non pris en charge (une seule connexion, pas de reprise)"},
    {"unknown_size", "غير معروف", "unknown", "inconnue"},
    {"not_enough_space", "مفيش مساحة فاضية كفاية على القرص للملف ده!",
     "Not enough free disk space for this file!", "Espace disque insuffisant pour ce fichier !"},
    {"dup_title", "تحميل مكرر", "Duplicate download", "Téléchargement en double"},
    {"dup_msg", "الرابط ده موجود قبل كده في القائمة. تضيفه تاني برضه؟",
     "This link is already in the list. Add it again?",
     "Ce lien est déjà dans la liste. L'ajouter quand même ?"},
    {"added_n", "اتضاف {n} تحميل", "{n} download(s) added", "{n} téléchargement(s) ajouté(s)"},
    {"bad_url", "رابط غير صالح (لازم يبدأ بـ http أو https)",
     "Invalid link (must start with http or https)",
     "Lien invalide (il doit commencer par http ou https)"},
    {"video_title", "تحميل فيديو أو صوت", "Download video or audio",
     "Télécharger une vidéo ou de l'audio"},
    {"fetch", "جلب المعلومات", "Fetch info", "Récupérer les infos"},
    {"quality", "الجودة", "Quality", "Qualité"},
    {"best", "أفضل جودة متاحة", "Best available", "Meilleure disponible"},
    {"format", "الصيغة", "Format", "Format"},
    {"audio_mp3", "صوت فقط (MP3)", "Audio only (MP3)", "Audio uniquement (MP3)"},
    {"playlist", "قائمة تشغيل", "Playlist", "Liste de lecture"},
    {"playlist_n", "قائمة تشغيل فيها {n} عنصر - اختار اللي عايز تحمّله",
     "Playlist with {n} items - pick what to download",
     "Liste de lecture de {n} éléments - choisissez ce qu'il faut télécharger"},
    {"duration", "المدة", "Duration", "Durée"},
    {"uploader", "القناة", "Channel", "Chaîne"},
    {"video_note", "يعمل فقط مع المحتوى المسموح بتنزيله. لا يتجاوز DRM ولا قيود الدخول.",
     "Works only for content that may be downloaded. It does not bypass DRM or access "
     "restrictions.",
     "Fonctionne uniquement pour les contenus dont le téléchargement est autorisé. Ne contourne ni "
     "les DRM ni les restrictions d'accès."},
    {"no_ffmpeg", "FFmpeg غير موجود: الدمج وتحويل MP3 غير متاحين.",
     "FFmpeg not found: merging and MP3 are unavailable.",
     "FFmpeg introuvable : la fusion et le MP3 ne sont pas disponibles."},
    {"select_all", "تحديد الكل", "Select all", "Tout sélectionner"},
    {"err_link", "الرابط انتهت صلاحيته أو ممنوع أو محتاج تسجيل دخول. حدّث الرابط.",
     "The link expired, is forbidden or needs login. Refresh the link.",
     "Le lien a expiré, est interdit ou demande une connexion. Actualisez le lien."},
    {"err_network", "انقطع الاتصال ولم ينجح بعد عدة محاولات. جرّب الاستكمال.",
     "Connection failed after several retries. Try resuming.",
     "Connexion perdue après plusieurs tentatives. Essayez de reprendre."},
    {"err_space", "توقف التحميل: المساحة على القرص قليلة. فضّي مساحة وبعدين استكمل.",
     "Stopped: low disk space. Free some space, then resume.",
     "Arrêté : espace disque faible. Libérez de l'espace puis reprenez."},
    {"err_integrity", "الملف المحمّل لا يطابق الحجم أو البصمة المتوقعة.",
     "The downloaded file does not match the expected size/hash.",
     "Le fichier téléchargé ne correspond pas à la taille ou à l'empreinte attendue."},
    {"err_finalize",
     "اكتمل التحميل لكن تعذر إنهاء الملف (ربما مقفول). الأجزاء محفوظة، استكمل بعد قليل.",
     "Download finished but the file could not be finalized (locked?). Data is kept; resume "
     "shortly.",
     "Téléchargement terminé mais le fichier n'a pas pu être finalisé (verrouillé ?). Les données "
     "sont conservées ; reprenez dans un instant."},
    {"err_drm", "المحتوى ده محمي بـ DRM ومش مدعوم.",
     "This content is DRM-protected and not supported.",
     "Ce contenu est protégé par DRM et n'est pas pris en charge."},
    {"err_private", "المحتوى خاص أو محتاج تسجيل دخول أو اشتراك.",
     "The content is private or needs a login/subscription.",
     "Le contenu est privé ou demande une connexion/un abonnement."},
    {"err_unsupported", "الرابط ده غير مدعوم لتحميل الفيديو.",
     "This link is not supported for video download.",
     "Ce lien n'est pas pris en charge pour le téléchargement vidéo."},
    {"err_geo", "المحتوى غير متاح في بلدك.", "Not available in your country.",
     "Contenu indisponible dans votre pays."},
    {"err_other", "حدث خطأ", "An error occurred", "Une erreur s'est produite"},
    {"set_general", "عام", "General", "Général"},
    {"set_folders", "المجلدات", "Folders", "Dossiers"},
    {"set_speed", "السرعة والموارد", "Speed & resources", "Vitesse et ressources"},
    {"set_schedule", "الجدولة", "Schedule", "Planification"},
    {"set_browser", "المتصفح", "Browser", "Navigateur"},
    {"language", "اللغة", "Language", "Langue"},
    {"theme", "المظهر", "Theme", "Thème"},
    {"theme_dark", "داكن", "Dark", "Sombre"},
    {"theme_light", "فاتح", "Light", "Clair"},
    // The program starts with the desktop session (an autostart entry), not with Windows.
    {"autostart", "التشغيل مع تسجيل الدخول", "Start when I log in",
     "Démarrer à l'ouverture de session"},
    {"notify", "إشعار عند اكتمال التحميل", "Notify when a download completes",
     "Notifier à la fin d'un téléchargement"},
    {"close_to_tray", "الإغلاق بيخفي البرنامج في علبة النظام (التحميلات بتفضل شغالة)",
     "Closing hides to tray (downloads keep running)",
     "La fermeture masque la fenêtre dans la zone de notification (les téléchargements "
     "continuent)"},
    {"resume_on_start", "استكمال التحميلات غير المكتملة عند التشغيل",
     "Resume unfinished downloads on start",
     "Reprendre les téléchargements inachevés au démarrage"},
    {"default_dir", "المجلد الافتراضي", "Default folder", "Dossier par défaut"},
    {"use_category_dirs", "ترتيب الملفات في مجلد لكل نوع", "Sort files into a folder per type",
     "Ranger les fichiers dans un dossier par type"},
    {"def_connections", "عدد الاتصالات لكل ملف (1-32)", "Connections per file (1-32)",
     "Connexions par fichier (1-32)"},
    {"max_concurrent", "أقصى عدد تحميلات في نفس الوقت", "Max simultaneous downloads",
     "Nombre maximal de téléchargements simultanés"},
    {"speed_limit", "حد السرعة (KB/s، 0 = بدون حد)", "Speed limit (KB/s, 0 = unlimited)",
     "Limite de vitesse (Ko/s, 0 = illimitée)"},
    {"eco", "توفير الموارد (اتصالين، تحميل واحد، سرعة محدودة)",
     "Resource saver (2 connections, 1 download, capped speed)",
     "Économie de ressources (2 connexions, 1 téléchargement, vitesse plafonnée)"},
    {"min_free", "إيقاف مؤقت لما المساحة الفاضية تقل عن (MB)",
     "Pause when free space is below (MB)", "Mettre en pause si l'espace libre passe sous (Mo)"},
    {"retries", "عدد المحاولات", "Retries", "Tentatives"},
    {"proxy", "البروكسي (اختياري) مثلًا http://127.0.0.1:8080",
     "Proxy (optional) e.g. http://127.0.0.1:8080",
     "Proxy (facultatif), p. ex. http://127.0.0.1:8080"},
    {"schedule_enabled", "التحميل بس خلال فترة زمنية محددة", "Only download inside a time window",
     "Télécharger uniquement pendant une plage horaire"},
    {"from", "من", "From", "De"},
    {"to", "إلى", "To", "À"},
    {"browser_help",
     "لتفعيل التكامل مع Chrome / Edge: افتح chrome://extensions وفعّل وضع المطور ثم «تحميل إضافة "
     "غير مضغوطة» واختار المجلد ده:",
     "To enable Chrome / Edge integration: open chrome://extensions, enable Developer mode, choose "
     "\"Load unpacked\" and pick this folder:",
     "Pour activer l'intégration Chrome / Edge : ouvrez chrome://extensions, activez le mode "
     "développeur, choisissez « Charger l'extension non empaquetée » et sélectionnez ce dossier :"},
    {"open_ext_folder", "فتح مجلد الإضافة", "Open extension folder",
     "Ouvrir le dossier de l'extension"},
    {"native_ok", "تم تسجيل الربط مع المتصفح.", "Browser link registered.",
     "Liaison avec le navigateur enregistrée."},
    {"restart_note", "بعض التغييرات هتتطبق بعد إعادة التشغيل.", "Some changes apply after restart.",
     "Certaines modifications prendront effet après un redémarrage."},
    {"export", "تصدير السجل", "Export history", "Exporter l'historique"},
    {"about", "حول البرنامج", "About", "À propos"},
    {"version", "الإصدار", "Version", "Version"},
    {"check_update", "البحث عن تحديثات", "Check for updates", "Rechercher des mises à jour"},
    {"up_to_date", "إنت مستخدم أحدث إصدار.", "You are on the latest version.",
     "Vous utilisez la dernière version."},
    {"update_available", "الإصدار {v} متاح. تحمّله وتثبّته دلوقتي؟",
     "Version {v} is available. Download and install now?",
     "La version {v} est disponible. La télécharger et l'installer maintenant ?"},
    {"update_failed", "تعذر البحث عن تحديثات", "Could not check for updates",
     "Impossible de rechercher des mises à jour"},
    {"update_verified", "تم التحقق من التحديث (SHA-256). برنامج التثبيت هيبدأ دلوقتي.",
     "Update verified (SHA-256). The installer will start.",
     "Mise à jour vérifiée (SHA-256). Le programme d'installation va démarrer."},
    {"show", "إظهار", "Show", "Afficher"},
    {"quit", "خروج", "Quit", "Quitter"},
    {"done_title", "اكتمل التحميل", "Download complete", "Téléchargement terminé"},
    {"fail_title", "فشل التحميل", "Download failed", "Échec du téléchargement"},
    {"tray_running", "البرنامج شغال في الخلفية", "Running in the background",
     "Fonctionne en arrière-plan"},
    // Quitting while downloads run: they stop with their progress saved and go on at the next
    // start.
    {"quit_running",
     "فيه {n} تحميل شغال. هيتوقفوا دلوقتي ويكمّلوا أول ما البرنامج يشتغل تاني. تخرج برضه؟",
     "{n} download(s) running. They will be paused now and resumed the next time the program "
     "starts. Quit anyway?",
     "{n} téléchargement(s) en cours. Ils seront mis en pause maintenant et reprendront au "
     "prochain "
     "démarrage du programme. Quitter quand même ?"},
    {"dont_ask_again", "متسألنيش تاني", "Do not ask again", "Ne plus demander"},
    // Shown under the close-to-tray check box on a desktop without a system tray.
    {"no_tray_note", "سطح المكتب ده مفيهوش علبة نظام: قفل النافذة بيقفل البرنامج.",
     "This desktop has no system tray: closing the window quits the program.",
     "Ce bureau n'a pas de zone de notification : fermer la fenêtre quitte le programme."},
    // The actions of a completed download's notice.
    {"notice_open", "فتح", "Open", "Ouvrir"},
    {"show_in_folder", "إظهار في المجلد", "Show in folder", "Afficher dans le dossier"},
    {"capture_title", "تحميل من المتصفح", "Download from browser",
     "Téléchargement depuis le navigateur"},
    {"file_missing", "الملف مبقاش موجود.", "The file is no longer there.",
     "Le fichier n'existe plus."},
    {"checking_links", "جارٍ فحص الرابط الجديد", "Checking the new link",
     "Vérification du nouveau lien"},
    {"exported", "تم تصدير {n} سجل", "Exported {n} records", "{n} enregistrement(s) exporté(s)"},
    {"publisher", "برمجة بلمارو درينيك لتقنية المعلومات",
     "Belmaro Drennik Programming for Information Technology",
     "Belmaro Drennik Programming for Information Technology"},
    {"about_text",
     "سرّع تحميلاتك ونظّمها: تقسيم على اتصالات متعددة، واستكمال، وجدولة، وتحميل الفيديوهات المسموح "
     "بتحميلها.",
     "Accelerate and manage downloads: multi-connection splitting, resume, scheduling and "
     "permitted video downloads.",
     "Accélérez et gérez vos téléchargements : découpage multi-connexions, reprise, planification "
     "et téléchargement des vidéos autorisées."},
    {"more", "المزيد", "More", "Plus"},
    {"paused_space", "متوقف: مساحة قليلة", "Paused: low space", "En pause : espace faible"},
    {"bad_sha256", "بصمة SHA-256 لازم تكون فاضية أو 64 حرف سداسي عشري بالظبط.",
     "The SHA-256 must be empty or exactly 64 hexadecimal digits.",
     "Le SHA-256 doit être vide ou compter exactement 64 chiffres hexadécimaux."},
    {"bad_folder", "المجلد لازم يكون مسار كامل (يبدأ بـ / أو ~):",
     "A folder must be a full path (starting with / or ~):",
     "Un dossier doit être un chemin complet (commençant par / ou ~) :"},
    // The details panel below the downloads table.
    {"details", "التفاصيل", "Details", "Détails"},
    {"piece_map", "أجزاء الملف", "Pieces", "Morceaux"},
    {"speed_graph", "السرعة في آخر دقيقتين", "Speed over the last 2 minutes",
     "Vitesse des 2 dernières minutes"},
    {"total_speed", "السرعة الإجمالية لكل التحميلات", "Total speed of all downloads",
     "Vitesse totale de tous les téléchargements"},
    {"link", "الرابط", "Link", "Lien"},
    {"destination", "مكان الحفظ", "Destination", "Emplacement"},
    {"expected_sha256", "بصمة SHA-256 المتوقعة", "Expected SHA-256", "SHA-256 attendu"},
    {"byte_range", "المدى", "Range", "Plage"},
    {"next_byte", "الموضع", "Position", "Octet suivant"},
    {"in_backoff", "في انتظار إعادة المحاولة", "Waiting to retry", "En attente d'un nouvel essai"},
    {"no_selection", "مفيش تحميل متحدد", "No download selected",
     "Aucun téléchargement sélectionné"},
    // The keyboard shortcuts and their list (F1).
    {"paste_links", "إضافة الروابط اللي في الحافظة", "Add the links in the clipboard",
     "Ajouter les liens du presse-papiers"},
    {"pause_resume", "إيقاف مؤقت أو استكمال", "Pause or resume", "Mettre en pause ou reprendre"},
    {"find", "البحث في القائمة", "Search the list", "Rechercher dans la liste"},
    {"shortcuts", "اختصارات لوحة المفاتيح", "Keyboard shortcuts", "Raccourcis clavier"},
    {"shortcut_keys", "المفاتيح", "Keys", "Touches"},
    {"shortcut_action", "الأمر", "Action", "Commande"},
    {"close", "إغلاق", "Close", "Fermer"},
    // The questions before downloads leave the list: what happens to their files.
    {"remove_done_one", "تشيل التحميل ده من القائمة؟ الملف هيفضل على الجهاز.",
     "Remove this download from the list? Its file stays on the disk.",
     "Retirer ce téléchargement de la liste ? Son fichier reste sur le disque."},
    {"remove_done_many", "تشيل {n} من التحميلات من القائمة؟ ملفاتها هتفضل على الجهاز.",
     "Remove {n} downloads from the list? Their files stay on the disk.",
     "Retirer {n} téléchargements de la liste ? Leurs fichiers restent sur le disque."},
    {"cancel_one", "تلغي التحميل ده وتمسح البيانات اللي اتحملت منه؟",
     "Cancel this download and delete its partial data?",
     "Annuler ce téléchargement et supprimer ses données partielles ?"},
    {"cancel_many", "تلغي {n} من التحميلات وتمسح البيانات اللي اتحملت منها؟",
     "Cancel {n} downloads and delete their partial data?",
     "Annuler {n} téléchargements et supprimer leurs données partielles ?"},
    {"remove_mixed",
     "تشيل {n} من التحميلات من القائمة؟ الملفات المكتملة هتفضل على الجهاز، والبيانات الناقصة "
     "للتحميلات اللي مخلصتش هتتمسح.",
     "Remove {n} downloads from the list? Finished files stay on the disk; the partial data of "
     "the unfinished ones is deleted.",
     "Retirer {n} téléchargements de la liste ? Les fichiers terminés restent sur le disque ; les "
     "données partielles des autres sont supprimées."},
    {"delete_files_one", "تحذف التحميل ده وملفه ({size})؟",
     "Delete this download and its file ({size})?",
     "Supprimer ce téléchargement et son fichier ({size}) ?"},
    {"delete_files_many", "تحذف {n} من التحميلات وملفاتها ({size})؟",
     "Delete {n} downloads and their files ({size})?",
     "Supprimer {n} téléchargements et leurs fichiers ({size}) ?"},
    {"remove_completed", "إزالة المكتملة من القائمة", "Remove completed", "Retirer les terminés"},
    // The accessible name of the downloads table.
    {"downloads_list", "التحميلات", "Downloads", "Téléchargements"},
    // The Settings dialog's remote-control page and its notices.
    {"set_remote", "التحكم عن بُعد", "Remote control", "Contrôle à distance"},
    {"rpc_help",
     "واجهات الويب وإضافات المتصفح اللي بتتكلم JSON-RPC بتاع aria2 تقدر تتحكم في البرنامج ده على "
     "http://127.0.0.1:PORT/jsonrpc بالسر اللي تحت. الواجهة HTTP عادي من غير تشفير: عبر الشبكة "
     "استخدم orvexdm-daemon مع --rpc-secure.",
     "Web front-ends and browser extensions that speak aria2's JSON-RPC drive this program at "
     "http://127.0.0.1:PORT/jsonrpc with the secret below. The interface is plain HTTP: across a "
     "network, use orvexdm-daemon with --rpc-secure instead.",
     "Les interfaces web et les extensions de navigateur qui parlent le JSON-RPC d'aria2 pilotent "
     "ce programme à l'adresse http://127.0.0.1:PORT/jsonrpc avec le secret ci-dessous. "
     "L'interface est en HTTP simple : à travers un réseau, utilisez plutôt orvexdm-daemon avec "
     "--rpc-secure."},
    {"rpc_enabled", "تشغيل واجهة التحكم عن بُعد", "Serve the remote-control interface",
     "Activer l'interface de contrôle à distance"},
    {"rpc_port", "المنفذ", "Port", "Port"},
    {"rpc_listen_all", "الاستماع على كل العناوين (أجهزة تانية تقدر تتصل)",
     "Listen on all addresses (other machines can connect)",
     "Écouter sur toutes les adresses (d'autres machines peuvent se connecter)"},
    {"rpc_secret", "السر", "Secret", "Secret"},
    {"rpc_regenerate", "توليد سر جديد", "Regenerate", "Régénérer"},
    {"rpc_copy", "نسخ", "Copy", "Copier"},
    {"rpc_port_taken",
     "التحكم عن بُعد متوقف: المنفذ {port} مستخدم من برنامج تاني. اختار منفذ تاني من الإعدادات.",
     "Remote control is off: port {port} is taken by another program. Choose another port in "
     "Settings.",
     "Contrôle à distance désactivé : le port {port} est pris par un autre programme. Choisissez "
     "un autre port dans les Paramètres."},
    {"rpc_cannot_listen", "التحكم عن بُعد متوقف: مش قادر يستمع على المنفذ {port} ({reason}).",
     "Remote control is off: it cannot listen on port {port} ({reason}).",
     "Contrôle à distance désactivé : écoute impossible sur le port {port} ({reason})."},
};

}  // namespace

std::span<const Text> texts() {
    return kTexts;
}

const Text* find_text(std::string_view key) {
    static const auto index = [] {
        std::unordered_map<std::string_view, const Text*> rows;
        for (const Text& row : kTexts) {
            rows.emplace(row.key, &row);
        }
        return rows;
    }();
    const auto it = index.find(key);
    return it == index.end() ? nullptr : it->second;
}

std::string_view text_in(const Text& row, Lang lang) {
    switch (lang) {
        case Lang::ar:
            return row.ar;
        case Lang::fr:
            return row.fr.empty() ? row.en : row.fr;
        case Lang::en:
            break;
    }
    return row.en;
}

}  // namespace orvex::i18n
