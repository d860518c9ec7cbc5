// The interface texts in nine languages, kept as UTF-8; the 8-bit form of a column is made on
// request in the column's code page.
#include "datasource/ui/text_table.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "datasource/ui/code_page.h"

namespace dunmere {
namespace {

using Row = std::array<std::string_view, kLanguageCount>;

// Columns: English, French, Spanish, Italian, German, Chinese (traditional), Chinese
// (simplified), Japanese, Dutch.
constexpr std::array<Row, kTextTableRows> kRows = {{
    // 0: the calibration-dialog explanation with the card-size hint (kept for the table's shape)
    {"To always get the best results, this dialog box will appear when you press the Calibrate "
     "button in the Custom Settings page, or in the situation that you haven't made the "
     "calibration before.\n\nUse the calibration card supplied with the scanner (business-card "
     "size, 2.2 x 3.5 inches).",
     "Pour obtenir toujours les meilleurs résultats, cette boîte de dialogue s’affiche lorsque "
     "vous cliquez sur le bouton Étalonner de la page Configuration par l’utilisateur, ou si "
     "vous n’avez encore jamais effectué d’étalonnage.\n\nUtilisez la carte d’étalonnage fournie "
     "avec le scanner (format carte de visite, 2,2 x 3,5 pouces).",
     "Para obtener siempre los mejores resultados, este cuadro de diálogo aparece al pulsar el "
     "botón Calibrar de la página Configuración Personalizada o si todavía no ha realizado "
     "ninguna calibración.\n\nUtilice la tarjeta de calibración suministrada con el escáner "
     "(tamaño tarjeta de visita, 2,2 x 3,5 pulgadas).",
     "Per ottenere sempre i migliori risultati, questa finestra compare quando si preme il "
     "pulsante Calibra nella pagina Impostazione personalizzata oppure se la calibrazione non è "
     "mai stata eseguita.\n\nUsare la scheda di calibrazione fornita con lo scanner (formato "
     "biglietto da visita, 2,2 x 3,5 pollici).",
     "Damit Sie stets die besten Ergebnisse erhalten, erscheint dieses Dialogfeld, wenn Sie auf "
     "der Seite Benutzer-Einstellung auf Kalibrieren klicken oder wenn noch keine Kalibrierung "
     "durchgeführt wurde.\n\nVerwenden Sie die mitgelieferte Kalibrierungskarte "
     "(Visitenkartenformat, 2,2 x 3,5 Zoll).",
     "為了隨時得到最佳效果，當您在「自行設定掃瞄參數」頁按下「校正」按鈕，或尚未做過校正時，會出現"
     "此對話方塊。"
     "\n\n請使用掃瞄器隨附的校正卡（名片尺寸，2.2 x 3.5 英吋）。",
     "为了始终获得最佳效果，当您在“定制设置”页按下“校准”按钮，或尚未进行过校准时，会出现此对话框。"
     "\n\n请使用扫描仪随附的校准卡（名片尺寸，2.2 x 3.5 英寸）。",
     "常に最良の結果を得るため、カスタム設定ページで[初期設定]"
     "ボタンを押したとき、またはまだキャリブレーションを"
     "行っていないときに、このダイアログ "
     "ボックスが表示されます。\n\nスキャナ付属のキャリブレーション カード"
     "（名刺サイズ、2.2 x 3.5 インチ）を使用してください。",
     "Om steeds de beste resultaten te krijgen, verschijnt dit venster wanneer u op de pagina "
     "Persoonlijke instellingen op Kalibreren klikt, of wanneer u nog niet eerder hebt "
     "gekalibreerd.\n\nGebruik de meegeleverde kalibratiekaart (visitekaartformaat, 2,2 x 3,5 "
     "inch)."},
    // 1
    {"The calibration data is successfully updated.\n\nYou should have a better picture for the "
     "next scanning!",
     "Les données d’étalonnage ont été mises à jour.\n\nVous devriez obtenir une meilleure image "
     "lors de la prochaine numérisation !",
     "Los datos de calibración se han actualizado correctamente.\n\n¡La próxima imagen escaneada "
     "debería ser mejor!",
     "I dati di calibrazione sono stati aggiornati.\n\nLa prossima scansione dovrebbe dare "
     "un'immagine migliore!",
     "Die Kalibrierungsdaten wurden erfolgreich aktualisiert.\n\nDer nächste Scan sollte ein "
     "besseres Bild liefern!",
     "校正資料已成功更新。\n\n下次掃瞄時應可得到更好的影像！",
     "校准数据已成功更新。\n\n下次扫描时应可得到更好的图像！",
     "キャリブレーション "
     "データが正常に更新されました。\n\n次回のスキャンではより良い画像が得られます。",
     "De kalibratiegegevens zijn bijgewerkt.\n\nDe volgende scan zou een beter beeld moeten "
     "geven!"},
    // 2
    {"Please insert the item to be scanned into the scanner now.",
     "Veuillez maintenant insérer le document à numériser dans le scanner.",
     "Inserte ahora en el escáner el documento que desea escanear.",
     "Inserire ora nello scanner il documento da acquisire.",
     "Bitte legen Sie jetzt die zu scannende Vorlage in den Scanner ein.",
     "請現在將要掃瞄的文件放入掃瞄器。", "请现在将要扫描的文件放入扫描仪。",
     "スキャンする原稿をスキャナに挿入してください。",
     "Plaats nu het te scannen document in de scanner."},
    // 3
    {"The calibration process has failed.\n\nCheck if the Calibration Paper is inserted properly "
     "and the scanner is ready.",
     "L’étalonnage a échoué.\n\nVérifiez que la feuille d’étalonnage est correctement insérée et "
     "que le scanner est prêt.",
     "El proceso de calibración ha fallado.\n\nCompruebe que el papel de calibración esté bien "
     "insertado y que el escáner esté preparado.",
     "La calibrazione non è riuscita.\n\nVerificare che il foglio di calibrazione sia inserito "
     "correttamente e che lo scanner sia pronto.",
     "Die Kalibrierung ist fehlgeschlagen.\n\nPrüfen Sie, ob das Kalibrierungsblatt richtig "
     "eingelegt und der Scanner bereit ist.",
     "校正失敗。\n\n請檢查校正紙是否正確放入，以及掃瞄器是否已就緒。",
     "校准失败。\n\n请检查校准纸是否正确放入，以及扫描仪是否已就绪。",
     "キャリブレーションに失敗しました。\n\nキャリブレーション用紙が正しく挿入され、スキャナの準備"
     "が"
     "できているか確認してください。",
     "De kalibratie is mislukt.\n\nControleer of het kalibratievel goed is ingevoerd en of de "
     "scanner gereed is."},
    // 4
    {"Scanning is aborted due to scanner either not powered on or not connected to the PC "
     "properly.\n\nPlease check the hardware and try again.",
     "Numérisation interrompue : le scanner n’est pas sous tension ou n’est pas correctement "
     "relié au PC.\n\nVérifiez le matériel et réessayez.",
     "Escaneo cancelado: el escáner no está encendido o no está bien conectado al PC.\n\n"
     "Compruebe el equipo e inténtelo de nuevo.",
     "Scansione interrotta: lo scanner non è acceso o non è collegato correttamente al PC.\n\n"
     "Controllare l'hardware e riprovare.",
     "Scanvorgang abgebrochen: Der Scanner ist nicht eingeschaltet oder nicht richtig mit dem "
     "PC verbunden.\n\nBitte prüfen Sie die Hardware und versuchen Sie es erneut.",
     "掃瞄已中止：掃瞄器未開啟電源或未正確連接到電腦。\n\n請檢查硬體後再試一次。",
     "扫描已中止：扫描仪未打开电源或未正确连接到电脑。\n\n请检查硬件后再试一次。",
     "スキャナの電源が入っていないか、PCに正しく接続されていないため、スキャンを中止しました。\n\n"
     "ハードウェアを確認して、もう一度お試しください。",
     "Het scannen is afgebroken: de scanner staat niet aan of is niet goed op de pc "
     "aangesloten.\n\nControleer de apparatuur en probeer het opnieuw."},
    // 5
    {"Scanning is aborted due to paper not feed properly!",
     "Numérisation interrompue : le papier n’a pas été entraîné correctement !",
     "¡Escaneo cancelado: el papel no avanzó correctamente!",
     "Scansione interrotta: la carta non è stata alimentata correttamente!",
     "Scanvorgang abgebrochen: Das Papier wurde nicht richtig eingezogen!",
     "掃瞄已中止：進紙不正確！", "扫描已中止：进纸不正确！",
     "用紙が正しく送られなかったため、スキャンを中止しました。",
     "Het scannen is afgebroken: het papier is niet goed ingevoerd!"},
    // 6
    {"Scanning is aborted due to no paper detected!",
     "Numérisation interrompue : aucun papier détecté !",
     "¡Escaneo cancelado: no se detectó papel!", "Scansione interrotta: nessun foglio rilevato!",
     "Scanvorgang abgebrochen: Kein Papier erkannt!", "掃瞄已中止：未偵測到紙張！",
     "扫描已中止：未检测到纸张！", "用紙が検出されなかったため、スキャンを中止しました。",
     "Het scannen is afgebroken: geen papier gedetecteerd!"},
    // 7
    {"Scanning is aborted by user!", "Numérisation interrompue par l’utilisateur !",
     "¡Escaneo cancelado por el usuario!", "Scansione interrotta dall'utente!",
     "Scanvorgang vom Benutzer abgebrochen!", "使用者已中止掃瞄！", "用户已中止扫描！",
     "ユーザーによってスキャンが中止されました。", "Het scannen is door de gebruiker afgebroken!"},
    // 8
    {"Scanning is aborted due to paper jammed!", "Numérisation interrompue : bourrage papier !",
     "¡Escaneo cancelado: atasco de papel!", "Scansione interrotta: inceppamento della carta!",
     "Scanvorgang abgebrochen: Papierstau!", "掃瞄已中止：卡紙！", "扫描已中止：卡纸！",
     "紙詰まりのため、スキャンを中止しました。", "Het scannen is afgebroken: papierstoring!"},
    // 9
    {"Scanning is aborted due to out of disk space or disk damaged!",
     "Numérisation interrompue : espace disque insuffisant ou disque endommagé !",
     "¡Escaneo cancelado: no queda espacio en disco o el disco está dañado!",
     "Scansione interrotta: spazio su disco esaurito o disco danneggiato!",
     "Scanvorgang abgebrochen: Kein Speicherplatz auf dem Datenträger oder Datenträger "
     "beschädigt!",
     "掃瞄已中止：磁碟空間不足或磁碟損壞！", "扫描已中止：磁盘空间不足或磁盘损坏！",
     "ディスクの空き容量が不足しているか、ディスクが破損しているため、スキャンを中止しました。",
     "Het scannen is afgebroken: onvoldoende schijfruimte of beschadigde schijf!"},
    // 10
    {"Scanning is aborted due to I/O port busy!", "Numérisation interrompue : port d’E/S occupé !",
     "¡Escaneo cancelado: puerto de E/S ocupado!", "Scansione interrotta: porta di I/O occupata!",
     "Scanvorgang abgebrochen: E/A-Anschluss belegt!", "掃瞄已中止：I/O 連接埠忙碌中！",
     "扫描已中止：I/O 端口忙！", "I/O ポートが使用中のため、スキャンを中止しました。",
     "Het scannen is afgebroken: I/O-poort bezet!"},
    // 11
    {"Scanning is aborted due to out of memory!",
     "Numérisation interrompue : mémoire insuffisante !",
     "¡Escaneo cancelado: memoria insuficiente!", "Scansione interrotta: memoria insufficiente!",
     "Scanvorgang abgebrochen: Nicht genügend Arbeitsspeicher!", "掃瞄已中止：記憶體不足！",
     "扫描已中止：内存不足！", "メモリが不足しているため、スキャンを中止しました。",
     "Het scannen is afgebroken: onvoldoende geheugen!"},
    // 12..18
    {"None", "Aucun", "Ninguno", "Nessuno", "Kein", "無", "无", "なし", "Geen"},
    {"Descreen", "Détramage", "Destramado", "Deretinatura", "Entrasterung", "去網紋", "去网纹",
     "モアレ除去", "Ontrasteren"},
    {"User Defined", "Défini par l’utilisateur", "Definido por el usuario", "Definito dall'utente",
     "Benutzerdefiniert", "自訂", "自定义", "ユーザー定義", "Door gebruiker gedefinieerd"},
    {"Free disk space", "Espace disque libre", "Espacio libre en disco", "Spazio libero su disco",
     "Freier Speicherplatz", "可用磁碟空間", "可用磁盘空间", "ディスクの空き容量",
     "Vrije schijfruimte"},
    {"Image size", "Taille de l’image", "Tamaño de imagen", "Dimensione immagine", "Bildgröße",
     "影像大小", "图像大小", "画像サイズ", "Beeldgrootte"},
    {"Width", "Largeur", "Ancho", "Larghezza", "Breite", "寬度", "宽度", "幅", "Breedte"},
    {"Height", "Hauteur", "Alto", "Altezza", "Höhe", "高度", "高度", "高さ", "Hoogte"},
    // 19: Language page title
    {"Language", "Langue", "Idioma", "Lingua", "Sprache", "語言", "语言", "言語", "Taal"},
    // 20: title of the presets page (not shown by this product)
    {"Presets", "Préréglages", "Ajustes predefinidos", "Preimpostazioni", "Voreinstellungen",
     "預設值", "预设值", "プリセット", "Voorinstellingen"},
    // 21, 22
    {"Cancel", "Annuler", "Cancelar", "Annulla", "Abbrechen", "取消", "取消", "キャンセル",
     "Annuleren"},
    {"OK", "OK", "Aceptar", "OK", "OK", "確定", "确定", "OK", "OK"},
    // 23: calibration dialog caption
    {"Calibration Page", "Page d’étalonnage", "Página de calibración", "Pagina di calibrazione",
     "Kalibrierungsseite", "校正頁", "校准页", "キャリブレーション", "Kalibratiepagina"},
    // 24
    {"To always get the best results, this dialog box will appear when you press the Calibrate "
     "button in the Custom Settings page, or in the situation that you haven't made the "
     "calibration before.",
     "Pour obtenir toujours les meilleurs résultats, cette boîte de dialogue s’affiche lorsque "
     "vous cliquez sur le bouton Étalonner de la page Configuration par l’utilisateur, ou si "
     "vous n’avez encore jamais effectué d’étalonnage.",
     "Para obtener siempre los mejores resultados, este cuadro de diálogo aparece al pulsar el "
     "botón Calibrar de la página Configuración Personalizada o si todavía no ha realizado "
     "ninguna calibración.",
     "Per ottenere sempre i migliori risultati, questa finestra compare quando si preme il "
     "pulsante Calibra nella pagina Impostazione personalizzata oppure se la calibrazione non è "
     "mai stata eseguita.",
     "Damit Sie stets die besten Ergebnisse erhalten, erscheint dieses Dialogfeld, wenn Sie auf "
     "der Seite Benutzer-Einstellung auf Kalibrieren klicken oder wenn noch keine Kalibrierung "
     "durchgeführt wurde.",
     "為了隨時得到最佳效果，當您在「自行設定掃瞄參數」頁按下「校正」按鈕，或尚未做過校正時，會出現"
     "此對話方塊。",
     "为了始终获得最佳效果，当您在“定制设置”页按下“校准”按钮，或尚未进行过校准时，会出现此对话框。",
     "常に最良の結果を得るため、カスタム設定ページで[初期設定]"
     "ボタンを押したとき、またはまだキャリブレーションを"
     "行っていないときに、このダイアログ ボックスが表示されます。",
     "Om steeds de beste resultaten te krijgen, verschijnt dit venster wanneer u op de pagina "
     "Persoonlijke instellingen op Kalibreren klikt, of wanneer u nog niet eerder hebt "
     "gekalibreerd."},
    // 25
    {"Insert the black & white calibration paper provided , and press the Calibrate button.",
     "Insérez la feuille d’étalonnage noir et blanc fournie, puis cliquez sur le bouton "
     "Étalonner.",
     "Inserte el papel de calibración en blanco y negro suministrado y pulse el botón Calibrar.",
     "Inserire il foglio di calibrazione in bianco e nero fornito e premere il pulsante Calibra.",
     "Legen Sie das mitgelieferte schwarzweiße Kalibrierungsblatt ein und klicken Sie auf "
     "Kalibrieren.",
     "請放入隨附的黑白校正紙，然後按「校正」按鈕。", "请放入随附的黑白校准纸，然后按“校准”按钮。",
     "付属の白黒キャリブレーション用紙を挿入して、[初期設定]ボタンを押してください。",
     "Voer het meegeleverde zwart-witte kalibratievel in en klik op de knop Kalibreren."},
    // 26
    {"Insert the Clean Paper then press the Clean button. Alcohol or similar liquid solution is "
     "recommended to be dropped on the Clean Paper if the pollution can not be cleaned out by "
     "Clean Paper.",
     "Insérez la feuille de nettoyage, puis cliquez sur le bouton Nettoyer. Si la feuille seule "
     "ne suffit pas à enlever la saleté, il est recommandé d’y déposer quelques gouttes d’alcool "
     "ou d’un liquide similaire.",
     "Inserte el papel de limpieza y pulse el botón Limpiar. Si el papel de limpieza no elimina "
     "la suciedad, se recomienda humedecerlo con unas gotas de alcohol o de un líquido similar.",
     "Inserire il foglio di pulizia e premere il pulsante Pulisci. Se lo sporco non viene "
     "rimosso dal foglio di pulizia, si consiglia di versarvi qualche goccia di alcool o di un "
     "liquido simile.",
     "Legen Sie das Reinigungsblatt ein und klicken Sie auf Reinigen. Lässt sich die "
     "Verschmutzung mit dem Reinigungsblatt nicht entfernen, empfiehlt es sich, einige Tropfen "
     "Alkohol oder einer ähnlichen Flüssigkeit auf das Blatt zu geben.",
     "請放入清潔紙，然後按「清潔」按鈕。如果清潔紙無法清除髒污，建議在清潔紙上滴少許酒精或類似的清"
     "潔液。",
     "请放入清洁纸，然后按“清洁”按钮。如果清洁纸无法清除污垢，建议在清洁纸上滴少许酒精或类似的清洁"
     "液。",
     "クリーニング用紙を挿入して、[ｸﾘｰﾆﾝグ]"
     "ボタンを押してください。クリーニング用紙で汚れが落ちない場合は、"
     "アルコールなどの液体を用紙に少量たらしてください。",
     "Voer het reinigingsvel in en klik op de knop Reinigen. Als het vuil niet met het "
     "reinigingsvel verdwijnt, wordt aangeraden een paar druppels alcohol of een vergelijkbare "
     "vloeistof op het vel aan te brengen."},
    // 27: Information page title
    {"Information", "Informations", "Información", "Informazioni", "Informationen", "資訊", "信息",
     "情報", "Informatie"},
    // 28: a second "Language" (not shown)
    {"Language", "Langue", "Idioma", "Lingua", "Sprache", "語言", "语言", "言語", "Taal"},
    // 29..32: Info page labels
    {"Scanner Model: ", "Modèle de scanner : ", "Modelo de escáner: ", "Modello scanner: ",
     "Scannermodell: ", "掃瞄器型號：", "扫描仪型号：", "スキャナのモデル: ", "Scannermodel: "},
    {"Version: ", "Version : ", "Versión: ", "Versione: ", "Version: ", "版本：", "版本：",
     "バージョン: ", "Versie: "},
    {"Interface Mode: ", "Mode d’interface : ", "Modo de interfaz: ", "Modalità interfaccia: ",
     "Schnittstellenmodus: ", "介面模式：", "接口模式：",
     "インターフェイス モード: ", "Interfacemodus: "},
    {"I/O Address: ", "Adresse d’E/S : ", "Dirección de E/S: ", "Indirizzo I/O: ", "E/A-Adresse: ",
     "I/O 位址：", "I/O 地址：", "I/O アドレス: ", "I/O-adres: "},
    // 33: the about notice
    {"QuenScan M3 TWAIN Scanner Control Panel\nThis program is the property of its publisher.\n"
     "All rights reserved.\n\nWarning: unauthorised copying or distribution of this program is "
     "prohibited by law.",
     "Panneau de configuration du scanner TWAIN QuenScan M3\nCe programme est la propriété de "
     "son éditeur.\nTous droits réservés.\n\nAvertissement : toute copie ou diffusion non "
     "autorisée de ce programme est interdite par la loi.",
     "Panel de control del escáner TWAIN QuenScan M3\nEste programa es propiedad de su editor.\n"
     "Reservados todos los derechos.\n\nAdvertencia: la ley prohíbe la copia o distribución no "
     "autorizada de este programa.",
     "Pannello di controllo dello scanner TWAIN QuenScan M3\nQuesto programma è di proprietà "
     "del suo editore.\nTutti i diritti riservati.\n\nAvvertenza: la copia o la distribuzione non "
     "autorizzata di questo programma è vietata dalla legge.",
     "TWAIN-Scanner-Systemsteuerung QuenScan M3\nDieses Programm ist Eigentum seines "
     "Herausgebers.\nAlle Rechte vorbehalten.\n\nWarnung: Das unerlaubte Kopieren oder "
     "Verbreiten dieses Programms ist gesetzlich verboten.",
     "QuenScan M3 TWAIN 掃瞄器控制台\n本程式為其發行者所有。\n版權所有，保留一切權利。\n\n"
     "警告：未經授權複製或散布本程式屬違法行為。",
     "QuenScan M3 TWAIN 扫描仪控制面板\n本程序归其发行者所有。\n版权所有，保留一切权利。\n\n"
     "警告：未经授权复制或散布本程序属违法行为。",
     "QuenScan M3 TWAIN スキャナ コントロール "
     "パネル\nこのプログラムの著作権は発行者に帰属します。\n"
     "すべての権利を留保します。\n\n警告: "
     "このプログラムを無断で複製または配布することは法律で禁じられています。",
     "QuenScan M3 TWAIN-scannerconfiguratiescherm\nDit programma is eigendom van de uitgever.\n"
     "Alle rechten voorbehouden.\n\nWaarschuwing: het zonder toestemming kopiëren of verspreiden "
     "van dit programma is wettelijk verboden."},
    // 34: Custom Settings page title
    {"Custom Settings", "Configuration par l’utilisateur", "Configuración Personalizada",
     "Impostazione personalizzata", "Benutzer-Einstellung", "自行設定掃瞄參數", "定制设置",
     "カスタム設定", "Persoonlijke instellingen"},
    // 35..38: scan modes; 36..38 are unused copies
    {"Black/White", "Noir et blanc", "Blanco y negro", "Bianco e nero", "Schwarzweiß", "黑白",
     "黑白", "白黒", "Zwart-wit"},
    {"Black/White", "Noir et blanc", "Blanco y negro", "Bianco e nero", "Schwarzweiß", "黑白",
     "黑白", "白黒", "Zwart-wit"},
    {"Black/White", "Noir et blanc", "Blanco y negro", "Bianco e nero", "Schwarzweiß", "黑白",
     "黑白", "白黒", "Zwart-wit"},
    {"Black/White", "Noir et blanc", "Blanco y negro", "Bianco e nero", "Schwarzweiß", "黑白",
     "黑白", "白黒", "Zwart-wit"},
    {"Gray", "Gris", "Gris", "Grigio", "Graustufen", "灰階", "灰度", "グレー", "Grijs"},
    {"Color", "Couleur", "Color", "Colore", "Farbe", "彩色", "彩色", "カラー", "Kleur"},
    // 41..56: Custom Settings page labels and buttons
    {"Resolution(dpi):", "Résolution (ppp) :", "Resolución (ppp):", "Risoluzione (dpi):",
     "Auflösung (dpi):", "解析度(dpi)：", "分辨率(dpi)：", "解像度(dpi):", "Resolutie (dpi):"},
    {"Scan size:", "Format :", "Tamaño:", "Formato:", "Scangröße:", "掃瞄尺寸：", "扫描尺寸：",
     "スキャン サイズ:", "Scanformaat:"},
    {"Filter:", "Filtre :", "Filtro:", "Filtro:", "Filter:", "濾鏡：", "滤镜：",
     "フィルタ:", "Filter:"},
    {"Invert image", "Inverser l’image", "Invertir imagen", "Inverti immagine", "Bild invertieren",
     "反相影像", "反相图像", "画像を反転", "Beeld omkeren"},
    {"Brightness", "Luminosité", "Brillo", "Luminosità", "Helligkeit", "亮度", "亮度", "明るさ",
     "Helderheid"},
    {"Contrast", "Contraste", "Contraste", "Contrasto", "Kontrast", "對比", "对比度",
     "コントラスト", "Contrast"},
    {"Gamma", "Gamma", "Gamma", "Gamma", "Gamma", "Gamma 值", "Gamma 值", "ガンマ", "Gamma"},
    {"Highlight", "Hautes lumières", "Luces", "Luci", "Lichter", "亮部", "高光", "ハイライト",
     "Hoge lichten"},
    {"Shadow", "Ombres", "Sombras", "Ombre", "Schatten", "暗部", "阴影", "シャドウ", "Schaduwen"},
    {"Range", "Plage", "Rango", "Intervallo", "Bereich", "範圍", "范围", "範囲", "Bereik"},
    {"Zoom +/-", "Zoom +/-", "Zoom +/-", "Zoom +/-", "Zoom +/-", "縮放 +/-", "缩放 +/-",
     "ズーム +/-", "Zoom +/-"},
    {"Unit", "Unité", "Unidad", "Unità", "Einheit", "單位", "单位", "単位", "Eenheid"},
    {"Reset", "Réinitialiser", "Restablecer", "Ripristina", "Zurücksetzen", "重設", "重置",
     "リセット", "Herstellen"},
    {"Calibrate", "Étalonner", "Calibrar", "Calibra", "Kalibrieren", "校正", "校准", "初期設定",
     "Kalibreren"},
    {"Preview", "Aperçu", "Vista previa", "Anteprima", "Vorschau", "預覽", "预览", "プレビュー",
     "Voorbeeld"},
    {"Scan", "Numériser", "Escanear", "Acquisisci", "Scannen", "掃瞄", "扫描", "スキャン",
     "Scannen"},
    // 57..66: a presets page and its editor (not shown by this product)
    {"Preset:", "Préréglage :", "Ajuste:", "Preimpostazione:", "Voreinstellung:", "預設值：",
     "预设值：", "プリセット:", "Voorinstelling:"},
    {"Add", "Ajouter", "Agregar", "Aggiungi", "Hinzufügen", "新增", "添加", "追加", "Toevoegen"},
    {"Delete", "Supprimer", "Eliminar", "Elimina", "Löschen", "刪除", "删除", "削除",
     "Verwijderen"},
    {"Rename", "Renommer", "Cambiar nombre", "Rinomina", "Umbenennen", "重新命名", "重命名",
     "名前の変更", "Naam wijzigen"},
    {"Apply", "Appliquer", "Aplicar", "Applica", "Übernehmen", "套用", "应用", "適用", "Toepassen"},
    {"Preset Editor", "Éditeur de préréglages", "Editor de ajustes", "Editor preimpostazioni",
     "Voreinstellungs-Editor", "預設值編輯器", "预设值编辑器", "プリセット エディタ",
     "Voorinstellingen bewerken"},
    {"Preset name:", "Nom du préréglage :", "Nombre del ajuste:", "Nome preimpostazione:",
     "Name der Voreinstellung:", "預設值名稱：", "预设值名称：",
     "プリセット名:", "Naam voorinstelling:"},
    {"Save", "Enregistrer", "Guardar", "Salva", "Speichern", "儲存", "保存", "保存", "Opslaan"},
    {"Please enter a name for the preset.", "Veuillez saisir un nom pour le préréglage.",
     "Escriba un nombre para el ajuste.", "Immettere un nome per la preimpostazione.",
     "Bitte geben Sie einen Namen für die Voreinstellung ein.", "請輸入預設值的名稱。",
     "请输入预设值的名称。", "プリセットの名前を入力してください。",
     "Voer een naam in voor de voorinstelling."},
    {"A preset with this name already exists.", "Un préréglage portant ce nom existe déjà.",
     "Ya existe un ajuste con este nombre.", "Esiste già una preimpostazione con questo nome.",
     "Eine Voreinstellung mit diesem Namen ist bereits vorhanden.", "已有相同名稱的預設值。",
     "已有相同名称的预设值。", "この名前のプリセットは既に存在します。",
     "Er bestaat al een voorinstelling met deze naam."},
}};

// Gives the table as std::string objects, so that text() can hand out references and callers can
// use c_str(), which a string_view does not offer. Rows and columns keep the order of kRows, and
// everything outside addresses them by number: the size lines use 16 to 18 and the progress dialog
// uses 21. A row inserted in the middle therefore shifts every later text under its callers
// without a compile error; a new row belongs at the end, with kTextTableRows raised to match.
const std::array<std::array<std::string, kLanguageCount>, kTextTableRows>& rowStrings() {
  // Built on the first call and kept until the program ends. The language runs this initialisation
  // once even when several threads arrive together, and a caller that is itself a static
  // initialiser still finds a finished table, because kRows is a compile-time constant. If an
  // allocation throws on the way, the table counts as not built and the next call starts again.
  static const auto table = [] {
    // Default-initialised (the strings start empty either way): clang 14's front end crashes
    // on the value-initialised form of this array.
    std::array<std::array<std::string, kLanguageCount>, kTextTableRows> t;
    // Copies every cell by the length of its view, so each language pays its memory even if only
    // one is shown. The bounds are the two dimensions of t as well, so each string is assigned
    // once and the indexing stays inside. A cell left out in kRows would be an empty view and
    // arrive here as an empty string, which shows up as a missing label rather than as an error.
    for (std::size_t r = 0; r < kRows.size(); ++r)
      for (std::size_t c = 0; c < kLanguageCount; ++c) t[r][c] = std::string(kRows[r][c]);
    // Handed back by value into the static, which is const from then on. With no writer left, the
    // texts can be read from several threads without a lock.
    return t;
  }();
  // A reference to the one static table, so a lookup copies nothing.
  return table;
}

}  // namespace

// Turns a language id into a column of kRows. The ids must be consecutive and in the column order
// English, French, Spanish, Italian, German, traditional Chinese, simplified Chinese, Japanese,
// Dutch, since the column is nothing but the distance from the first id. A tenth language needs a
// new last column in every row, a higher kLanguageCount and a higher kLanguageIdLast together;
// raising only the last id would let an index run past the end of a row.
int TextTable::languageIndex(int languageId) {
  // A stored id outside the nine languages (a hand-edited settings file) reads as English.
  if (languageId < kLanguageIdFirst || languageId > kLanguageIdLast) return 0;
  // The first id gives column 0. The button texts below treat 1214 as German, which is column 4,
  // so the two agree when the range begins at 1210; 1216 is then 6, simplified Chinese.
  return languageId - kLanguageIdFirst;
}

// Looks up one text in UTF-8. The two arguments fail differently: an unknown language falls back
// to English, while an unknown message number gives an empty string, so a wrong row number shows
// as a blank control and not as a crash. The reference points into static storage and stays valid
// for the whole run, which is why a caller may pass text(...).c_str() straight to snprintf, as the
// size lines do. Text meant for an 8-bit control goes through textInCodePage() instead.
const std::string& TextTable::text(int message, int languageId) {
  // The function returns a reference, so the fallback has to outlive the call; a local or
  // temporary string would leave the caller with a dangling one.
  static const std::string empty;
  // Both ends are tested while the number is still signed. After the cast below, -1 would be a
  // huge index far outside the array; the last number let through is kTextTableRows - 1.
  if (message < 0 || message >= kTextTableRows) return empty;
  // Row first, then column. The column needs no test of its own because languageIndex() maps every
  // id outside the range to 0. text(21, 1214), for instance, is row 21 and, with ids starting at
  // 1210, column 4: "Abbrechen".
  return rowStrings()[static_cast<std::size_t>(message)]
                     [static_cast<std::size_t>(languageIndex(languageId))];
}

// The same lookup as text(), converted to the 8-bit form of the language. The result is a new
// string on each call, not a reference into the table, so a c_str() taken from it directly is
// valid only until the end of that statement; keep the string in a variable when the pointer is
// needed longer. In the multi-byte code pages its length in bytes differs from that of the UTF-8
// text, so sizes measured on one form do not fit the other.
std::string TextTable::textInCodePage(int message, int languageId) {
  // The id is passed on as it came, not as a column. For an id outside the nine languages text()
  // has already chosen English, while the choice of code page is left to toLanguageCodePage().
  return toLanguageCodePage(text(message, languageId), languageId);
}

// Label of the Calibrate button, in UTF-8 and returned by value. It does not read the table: the
// five listed languages have fixed words here and every other id gets the English label with its
// access key. The words equal row 54 of the table for those five languages, and rows 24 and 25
// tell the user to press a button of exactly this name. Changing a label here therefore means
// changing those three rows in the same language, or the instructions name a button that is not on
// the screen.
std::string TextTable::calibrateButtonText(int languageId) {
  switch (languageId) {
    // German. The cases are written as plain numbers, not derived from kLanguageIdFirst, so
    // renumbering the languages means editing both button functions and paperSensorLine() by hand.
    case 1214:
      return "Kalibrieren";
    // Traditional Chinese; its word differs from the simplified one under 1216, so the two ids
    // cannot share a case.
    case 1215:
      return "校正";
    case 1216:
      return "校准";
    // Japanese. The dialog caption in row 23 uses another word than this button; rows 24 and 25
    // quote the button's word in square brackets, so it is this one that has to stay in step with
    // them.
    case 1217:
      return "初期設定";
    // Dutch, one letter group away from the German label: "Kalibreren" against "Kalibrieren".
    case 1218:
      return "Kalibreren";
    // Taken for English, French, Spanish and Italian as well as for ids outside the range, so no
    // separate check of the id is needed. In a Windows button text the ampersand is not shown; it
    // underlines the next letter and makes Alt+A press the button. Code that compares or measures
    // this label has to allow for the extra character.
    default:
      return "C&alibrate";
  }
}

// Label of the Clean button, built like calibrateButtonText(): five languages by id, the English
// label for the rest. The plain word "Clean" has no row of its own in the table, so this function
// is the only source of the label. Row 26, the cleaning instruction, quotes the button by name in
// each of the five languages and has to be changed along with it. The result is UTF-8, so an 8-bit
// control needs it converted first, which neither button function does.
std::string TextTable::cleanButtonText(int languageId) {
  switch (languageId) {
    // German and Dutch happen to use the same word, here and under 1218. They stay separate cases
    // so that one label can change without the other.
    case 1214:
      return "Reinigen";
    case 1215:
      return "清潔";
    case 1216:
      return "清洁";
    // Written with the same characters as the bracketed button name in the Japanese text of row
    // 26; a change of character width in only one of the two places makes them differ.
    case 1217:
      return "ｸﾘｰﾆﾝグ";
    case 1218:
      return "Reinigen";
    // The access key is the letter a, as in "C&alibrate", so Alt+A belongs to both English labels.
    default:
      return "Cle&an";
  }
}

// Formats the reading of the paper sensor as one line of UTF-8 text: value 1 gives "  Paper
// sensor=1" in English. Only simplified Chinese and Dutch have a wording of their own; all other
// ids, known or not, show the English one. The value is printed as it comes, negative numbers
// included, with no check of its range. The line is not kept in the table because it carries a
// placeholder, and table texts are used as finished strings.
std::string TextTable::paperSensorLine(int languageId, int value) {
  // Serves as the default, so an unknown id needs no branch. The two leading spaces are part of
  // the displayed line.
  const char* format = "  Paper sensor=%d";
  // The ids exclude each other, so at most one of these two tests replaces the default and their
  // order does not matter.
  if (languageId == 1216) format = "  纸张感应 = %d";
  // Every wording must keep exactly one %d, since snprintf below passes one int whichever is
  // chosen. A missing or different placeholder is undefined behaviour or a wrong line, and the
  // compiler may not notice because the format is a variable.
  if (languageId == 1218) format = "Papiersensor = %d";
  // Counted in bytes, not characters: the Chinese wording is the longest, with 2 spaces, 4
  // characters of 3 bytes and 3 more bytes, 17 in all. An int adds at most 11 with its sign, so 28
  // bytes and the terminator fit easily. Check this sum again when adding a longer translation.
  char line[64];
  // The size limit means a line that is too long would be cut and still terminated, not written
  // past the array; a cut could fall inside a multi-byte character.
  std::snprintf(line, sizeof line, format, value);
  // Converted to std::string here, so the caller gets a copy and not a pointer to the local array.
  return line;
}

}  // namespace dunmere
